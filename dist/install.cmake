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
