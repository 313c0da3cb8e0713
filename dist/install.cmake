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
install(FILES ${CMAKE_BINARY_DIR}/quellbrook.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES dist/quellbrook-make-data.1 dist/quellbrook-scn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES dist/quellbrook.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES dist/quellbrook.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# A Debian package of the same files: cpack -G DEB in the build directory. It
# installs where this build was configured to (-DCMAKE_INSTALL_PREFIX=/usr for
# a package of the usual kind), so the program and its manual page find the
# show where the package puts it.
set(CPACK_PACKAGE_NAME quellbrook)
set(CPACK_PACKAGE_VENDOR "Quellbrook")
set(CPACK_PACKAGE_CONTACT "Quellbrook developers <quellbrook@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual show drawn by its own software renderer")
set(CPACK_PACKAGE_DESCRIPTION "Plays a fixed five-part show (a flat zoomer part, three 3D scenes and the
credits) in time with three tracks of music, then quits; with the show's data,
the generator that makes it and a tool that looks inside its scene files.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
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
