# Installing like any desktop program: the two programs in bin/, the player's desktop entry, the
# application icon in the hicolor theme, the shared MIME type of test files, the software-centre
# metadata, the man pages, the copyright file and the changelog; and a Debian package of all that
# (cpack -G DEB), its dependencies read off the binaries, that lintian passes.
include(GNUInstallDirs)

if(TARGET velk)
  install(TARGETS velk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND _programs velk)
endif()
if(TARGET velkPlayerFull)
  install(TARGETS velkPlayerFull RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND _programs velkPlayerFull)
endif()
# A stripped install (the package's) also drops the compilers' version strings (.comment), as
# Debian's own stripping does.
if(_programs AND CMAKE_STRIP AND NOT WIN32)
  foreach(_program ${_programs})
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endforeach()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/velk-player.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/velk-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME velk.xml)
foreach(_size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/velk-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME velk.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/velk.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The authors' references.
file(GLOB _docs ${PROJECT_SOURCE_DIR}/docs/source-format.md ${PROJECT_SOURCE_DIR}/docs/session-protocol.md
     ${PROJECT_SOURCE_DIR}/docs/velk-tool.md ${PROJECT_SOURCE_DIR}/docs/script-dialect.md ${PROJECT_SOURCE_DIR}/docs/import.md)
install(FILES ${_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The software-centre (AppStream) metadata of the player, with the site and the version filled in.
set(VELK_APPSTREAM_ID org.example.velk.player)
configure_file(${PROJECT_SOURCE_DIR}/packaging/${VELK_APPSTREAM_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${VELK_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${VELK_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The copyright file (Debian's machine-readable format, kept uncompressed) and the changelog,
# compressed as Debian keeps it (gzip -9n: the most, with no name or time stamp inside).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
                     COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
                     DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
  add_custom_target(velk_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  add_custom_target(velk_changelog)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.yaml" PATTERN "*.png" PATTERN "*.jpg")

# Man pages, compressed as Debian keeps them. The pages in docs/man read as they are (man -l) and
# name the version in their header; the installed ones name this build's version there, whatever
# the page says (a test checks that the two agree).
foreach(_page velk.1 velkPlayerFull.1)
  if(EXISTS ${PROJECT_SOURCE_DIR}/docs/man/${_page})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${_page})
    file(READ ${PROJECT_SOURCE_DIR}/docs/man/${_page} _text)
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
set(CPACK_PACKAGE_CONTACT "velk developers <developers@velk.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${VELK_PRODUCT_SITE})
# The synopsis and the description's lines stay within the 80 columns Debian allows; CPack indents
# the lines and writes the empty one as " .".
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stand-alone test player and its authoring tool")
set(CPACK_PACKAGE_DESCRIPTION [[
A teacher writes a test in a readable YAML source format; velk packs it into
one executable file, the test player with the test inside, that students
run to take the test. The player shows the questions one at a time (answers
chosen from a list, answers typed in and checked against patterns, items put
in order, matched or sorted into groups), keeps the time, shows the results
and returns the score as its exit code. Every question can be answered with
the keyboard alone.

The command-line tool velk also checks, dumps and simulates packed tests and
previews a source in the player while it is written. Test files (*.velk)
open in the player from the desktop.]])
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The fonts the tests' Arial and Courier New map to; xdg-open opens the product site from the
# results window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
