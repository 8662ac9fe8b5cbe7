# Installing Kestrel like a Linux program (cmake --install, honouring CMAKE_INSTALL_PREFIX and
# DESTDIR) and packaging it as a .deb with CPack (scripts/package).
#
# Always: kestrel-cli, its man page, bash and zsh completion. With the desktop program (target
# kestrel): the program, its desktop entry, the icon (SVG, and PNG sizes when rsvg-convert is
# there to render them) and the AppStream metainfo.
include(GNUInstallDirs)

set(KESTREL_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(KESTREL_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(KESTREL_MAINTAINER "Kestrel developers <kestrel@example.org>")
find_program(GZIP_EXECUTABLE gzip REQUIRED)

# The man page with the version of this build on its title line, compressed as man expects.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/kestrel-cli.1)
file(READ ${CMAKE_SOURCE_DIR}/docs/kestrel-cli.1 man_page)
string(REGEX REPLACE "(\\.TH [^\n]*)\"Kestrel [^\"]*\"" "\\1\"Kestrel ${KESTREL_VERSION_TEXT}\""
       man_page "${man_page}")
file(WRITE ${KESTREL_PACKAGING_OUT}/kestrel-cli.1 "${man_page}")

# Debian changelog of this version (the package is native: its changelog is the upstream one).
execute_process(COMMAND date -u -R -d "${KESTREL_RELEASE_DATE}"
                OUTPUT_VARIABLE KESTREL_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${KESTREL_PACKAGING_DIR}/changelog.in ${KESTREL_PACKAGING_OUT}/changelog @ONLY)

set(compressed)
foreach(file kestrel-cli.1 changelog)
  add_custom_command(OUTPUT ${KESTREL_PACKAGING_OUT}/${file}.gz
                     COMMAND ${GZIP_EXECUTABLE} -9nf -k ${KESTREL_PACKAGING_OUT}/${file}
                     DEPENDS ${KESTREL_PACKAGING_OUT}/${file}
                     COMMENT "Compressing ${file}")
  list(APPEND compressed ${KESTREL_PACKAGING_OUT}/${file}.gz)
endforeach()
add_custom_target(kestrel_packaging_files ALL DEPENDS ${compressed})

install(TARGETS kestrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KESTREL_PACKAGING_OUT}/kestrel-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KESTREL_PACKAGING_OUT}/changelog.gz ${KESTREL_PACKAGING_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${KESTREL_PACKAGING_DIR}/completion/kestrel-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kestrel-cli)
# zsh looks in vendor-completions for the system's packages and in site-functions for
# everything else; which one applies is known only when installing (--prefix, CPack).
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions\")
  else()
    set(zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
  endif()
  file(INSTALL DESTINATION \"\${zsh_dir}\" TYPE FILE
       FILES \"${KESTREL_PACKAGING_DIR}/completion/_kestrel-cli\")
")

# Made in every build, so that scripts/check-install validates them with or without the GUI.
configure_file(${KESTREL_PACKAGING_DIR}/kestrel.desktop.in
               ${KESTREL_PACKAGING_OUT}/${KESTREL_APP_ID}.desktop @ONLY)
configure_file(${KESTREL_PACKAGING_DIR}/kestrel.metainfo.xml.in
               ${KESTREL_PACKAGING_OUT}/${KESTREL_APP_ID}.metainfo.xml @ONLY)

if(TARGET kestrel)
  install(TARGETS kestrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  string(SUBSTRING "${KESTREL_RELEASE_DATE}" 0 4 KESTREL_RELEASE_YEAR)
  configure_file(${KESTREL_PACKAGING_DIR}/kestrel.1.in ${KESTREL_PACKAGING_OUT}/kestrel.1 @ONLY)
  add_custom_command(OUTPUT ${KESTREL_PACKAGING_OUT}/kestrel.1.gz
                     COMMAND ${GZIP_EXECUTABLE} -9nf -k ${KESTREL_PACKAGING_OUT}/kestrel.1
                     DEPENDS ${KESTREL_PACKAGING_OUT}/kestrel.1
                     COMMENT "Compressing kestrel.1")
  add_custom_target(kestrel_man_page ALL DEPENDS ${KESTREL_PACKAGING_OUT}/kestrel.1.gz)
  install(FILES ${KESTREL_PACKAGING_OUT}/kestrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${KESTREL_PACKAGING_OUT}/${KESTREL_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${KESTREL_PACKAGING_OUT}/${KESTREL_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${KESTREL_PACKAGING_DIR}/kestrel.svg DESTINATION ${icons}/scalable/apps
          RENAME ${KESTREL_APP_ID}.svg)
  find_program(RSVG_CONVERT rsvg-convert)
  if(RSVG_CONVERT)
    set(pngs)
    foreach(size 16 22 24 32 48 64 128 256)
      set(png ${KESTREL_PACKAGING_OUT}/icons/${size}/${KESTREL_APP_ID}.png)
      add_custom_command(OUTPUT ${png}
                         COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTREL_PACKAGING_OUT}/icons/${size}
                         COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
                                 ${KESTREL_PACKAGING_DIR}/kestrel.svg
                         DEPENDS ${KESTREL_PACKAGING_DIR}/kestrel.svg
                         COMMENT "Rendering the ${size}x${size} icon")
      list(APPEND pngs ${png})
      install(FILES ${png} DESTINATION ${icons}/${size}x${size}/apps)
    endforeach()
    add_custom_target(kestrel_icons ALL DEPENDS ${pngs})
  else()
    message(STATUS "rsvg-convert not found: only the scalable icon is installed")
  endif()
endif()

# The Debian package: runtime dependencies from the binaries (dpkg-shlibdeps), not listed here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${KESTREL_VERSION_TEXT})
set(CPACK_PACKAGE_VENDOR "Kestrel developers")
set(CPACK_PACKAGE_CONTACT "${KESTREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a website on an FTP server in step with a local folder")
# CPack puts the summary on the synopsis line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kestrel compares the files of a website on an FTP server with a directory on
this machine, marks every file and directory with the action that brings the
other side up to date, lets the user review the marks, and carries them out.
It handles upload and download sites, measures the server's clock so that
file times compare correctly, and keeps the last listing of the server.
.
The package holds kestrel-cli, the console front end for servers, cron jobs
and deployments, and the desktop program when it was built.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KESTREL_HOMEPAGE}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
