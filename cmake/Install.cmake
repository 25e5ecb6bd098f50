# Installing like any desktop program: the two programs in bin/, the player's desktop entry, the
# application icon in the hicolor theme, the shared MIME type of test files and the man pages; and
# a Debian package of all that (cpack -G DEB), its dependencies read off the binaries.
include(GNUInstallDirs)

if(TARGET velk)
  install(TARGETS velk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET velkPlayerFull)
  install(TARGETS velkPlayerFull RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${CMAKE_SOURCE_DIR}/packaging/velk-player.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velk-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME velk.xml)
foreach(_size 16 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/velk-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME velk.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/velk.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The authors' references.
file(GLOB _docs ${CMAKE_SOURCE_DIR}/docs/source-format.md ${CMAKE_SOURCE_DIR}/docs/session-protocol.md
     ${CMAKE_SOURCE_DIR}/docs/velk-tool.md ${CMAKE_SOURCE_DIR}/docs/script-dialect.md ${CMAKE_SOURCE_DIR}/docs/import.md)
install(FILES ${_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.yaml" PATTERN "*.png" PATTERN "*.jpg")

# Man pages, compressed as Debian keeps them. The pages in docs/man read as they are (man -l) and
# name the version in their header; the installed ones name this build's version there, whatever
# the page says (a test checks that the two agree).
find_program(GZIP_PROGRAM gzip)
foreach(_page velk.1 velkPlayerFull.1)
  if(EXISTS ${CMAKE_SOURCE_DIR}/docs/man/${_page})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${_page})
    file(READ ${CMAKE_SOURCE_DIR}/docs/man/${_page} _text)
    string(REGEX REPLACE "^(\\.TH [^\n]*\"velk )[^\"]*\"" "\\1${PROJECT_VERSION}\"" _text "${_text}")
    set(_old "")
    if(EXISTS ${CMAKE_BINARY_DIR}/man/${_page})
      file(READ ${CMAKE_BINARY_DIR}/man/${_page} _old)
    endif()
    if(NOT _old STREQUAL _text)
      file(WRITE ${CMAKE_BINARY_DIR}/man/${_page} "${_text}")
    endif()
    if(GZIP_PROGRAM)
      add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${_page}.gz
                         COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_BINARY_DIR}/man/${_page} > ${CMAKE_BINARY_DIR}/man/${_page}.gz
                         DEPENDS ${CMAKE_BINARY_DIR}/man/${_page})
      list(APPEND _man_pages ${CMAKE_BINARY_DIR}/man/${_page}.gz)
    else()
      list(APPEND _man_pages ${CMAKE_BINARY_DIR}/man/${_page})
    endif()
  endif()
endforeach()
if(_man_pages)
  add_custom_target(velk_man ALL DEPENDS ${_man_pages})
  install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME velk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "velk")
set(CPACK_PACKAGE_CONTACT "velk developers <velk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test player and authoring tool")
set(CPACK_PACKAGE_DESCRIPTION
    "velk packs tests written in a readable source format into executable player files, checks and simulates them; velkPlayerFull lets a student take such a test and shows the results.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
