# Compiles the files below resources/ into a C++ table:
#   resources/strings/*.txt      lines "NUMBER TEXT" (UTF-8; "\r" and "\n" escapes allowed), the string table
#   resources/classinfo/NAME.ini the class-info text of storable class NAME
#   resources/binaryprop/NAME    the binary property NAME (CLASS_CATEGORY_PROPERTY)
#   resources/icons/NAME.png     the application icon at one size (kind "icons", name NAME.png)
# The generated source defines velk::resources::Find(kind, name) and the string table.
function(velk_embed_resources target dir)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${dir}/strings/*.txt ${dir}/classinfo/*.ini ${dir}/binaryprop/* ${dir}/icons/*.png)
  set(_out ${CMAKE_BINARY_DIR}/generated/EmbeddedResources.cpp)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DRES_DIR=${dir} -DOUT=${_out} -P ${PROJECT_SOURCE_DIR}/cmake/GenerateResources.cmake
    DEPENDS ${_files} ${PROJECT_SOURCE_DIR}/cmake/GenerateResources.cmake
    COMMENT "Embedding resources")
  add_library(${target} STATIC ${_out})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()
