# Installation: the program and its tools, the generated show, manual pages,
# the desktop entry and the icon.
option(QB_SHOW_DATA "Generate the show at build time and install it" ON)

install(TARGETS quellbrook RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool quellbrook-makedata quellbrook-scn)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(QB_SHOW_DATA AND TARGET quellbrook-makedata AND NOT QB_SANITIZE AND NOT QB_FUZZ)
  set(QB_SHOW_DIR ${CMAKE_BINARY_DIR}/show-data)
  set(QB_SHOW_FILES ${QB_SHOW_DIR}/demo.zip ${QB_SHOW_DIR}/intro.mp3 ${QB_SHOW_DIR}/main.mp3
      ${QB_SHOW_DIR}/end.mp3)
  add_custom_command(OUTPUT ${QB_SHOW_FILES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QB_SHOW_DIR}
    COMMAND $<TARGET_FILE:quellbrook-makedata> ${QB_SHOW_DIR}
    DEPENDS quellbrook-makedata
    COMMENT "Generating the show (demo.zip and the music)"
    VERBATIM)
  add_custom_target(show_data ALL DEPENDS ${QB_SHOW_FILES})
  install(FILES ${QB_SHOW_FILES} DESTINATION ${QB_INSTALL_DATA_DIR})
endif()

# The manual page names the installed show where this build looks for it.
set(QB_SHOW_PATH ${CMAKE_INSTALL_FULL_DATADIR}/quellbrook)
configure_file(dist/quellbrook.6.in ${CMAKE_BINARY_DIR}/quellbrook.6 @ONLY)
# Installed compressed (gzip -n: the same bytes every time). The page is made
# again at install time, so that it names the show where this install puts it:
# the package installs under /usr whatever prefix the build was configured with.
install(CODE "
  set(show \"${QB_INSTALL_DATA_DIR}\")
  if(NOT IS_ABSOLUTE \"\${show}\")
    set(show \"\${CMAKE_INSTALL_PREFIX}/\${show}\")
  endif()
  file(READ \"${CMAKE_SOURCE_DIR}/dist/quellbrook.6.in\" page)
  string(REPLACE \"@QB_SHOW_PATH@\" \"\${show}\" page \"\${page}\")
  file(MAKE_DIRECTORY \"${CMAKE_BINARY_DIR}/installed-man\")
  file(WRITE \"${CMAKE_BINARY_DIR}/installed-man/quellbrook.6\" \"\${page}\")
  foreach(source \"${CMAKE_SOURCE_DIR}/dist/quellbrook-make-data.1\" \"${CMAKE_SOURCE_DIR}/dist/quellbrook-scn.1\")
    file(COPY \"\${source}\" DESTINATION \"${CMAKE_BINARY_DIR}/installed-man\")
  endforeach()
  foreach(page quellbrook.6 quellbrook-make-data.1 quellbrook-scn.1)
    execute_process(COMMAND gzip -9nf \"\${page}\" WORKING_DIRECTORY \"${CMAKE_BINARY_DIR}/installed-man\"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"gzip could not compress the manual page \${page}\")
    endif()
  endforeach()
  file(INSTALL \"${CMAKE_BINARY_DIR}/installed-man/quellbrook.6.gz\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man6\")
  file(INSTALL \"${CMAKE_BINARY_DIR}/installed-man/quellbrook-make-data.1.gz\"
               \"${CMAKE_BINARY_DIR}/installed-man/quellbrook-scn.1.gz\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
")
install(FILES dist/quellbrook.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES dist/quellbrook.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(dist/quellbrook.metainfo.xml ${CMAKE_BINARY_DIR}/quellbrook.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quellbrook.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon at the usual bitmap sizes, rendered from the SVG at build time by
# rsvg-convert (Debian's librsvg2-bin); without it only the SVG is installed.
find_program(QB_RSVG_CONVERT rsvg-convert)
if(QB_RSVG_CONVERT)
  set(QB_ICON_FILES)
  foreach(size 16 24 32 48 64 128 256)
    set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/quellbrook.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${QB_RSVG_CONVERT} -w ${size} -h ${size} -o ${icon} ${CMAKE_SOURCE_DIR}/dist/quellbrook.svg
      DEPENDS ${CMAKE_SOURCE_DIR}/dist/quellbrook.svg
      VERBATIM)
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    list(APPEND QB_ICON_FILES ${icon})
  endforeach()
  add_custom_target(icons ALL DEPENDS ${QB_ICON_FILES})
else()
  message(STATUS "rsvg-convert not found (librsvg2-bin): the icon is installed as SVG only")
endif()

# The package's own documents: its copyright and its Debian changelog.
set(QB_PACKAGE_MAINTAINER "Quellbrook maintainers <quellbrook@example.org>" CACHE STRING
    "The package's maintainer, \"Name <address>\"")
set(QB_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quellbrook)
configure_file(dist/changelog.Debian.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/changelog.Debian
  DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian
  VERBATIM)
add_custom_target(package_documents ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES dist/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION ${QB_DOC_DIR})

# A Debian package of the same files: cpack -G DEB in the build directory,
# under /usr whatever prefix the build was configured with (the program finds
# its show beside itself, and the manual page is made for /usr at packing).
# Only what is installed is built for it: cpack does not build the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME quellbrook)
set(CPACK_PACKAGE_VENDOR "Quellbrook")
set(CPACK_PACKAGE_CONTACT "${QB_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual show drawn by its own software renderer")
set(CPACK_PACKAGE_DESCRIPTION "Plays a fixed five-part show (a flat zoomer part, three 3D scenes and the
credits) in time with three tracks of music, then quits; with the show's data,
the generator that makes it and a tool that looks inside its scene files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Staged under DESTDIR, so that what is made at install time sees /usr as its prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first Debian revision of this version: its changelog is changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(QB_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QB_DPKG_SHLIBDEPS)
  # The libraries the programs link, with the versions they need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libsdl2-2.0-0, libminizip1, zlib1g, libjpeg62-turbo,
libpng16-16, libmpg123-0, libmp3lame0, libfreetype6, libavformat59, libavcodec59, libswscale6, libavutil57")
endif()
include(CPack)
