# Link libraries of the content generator: JPEG encoding, text, MP3 encoding, zip writing.
if(TARGET qb_toollib)
  pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  target_link_libraries(qb_toollib PUBLIC PkgConfig::FREETYPE PkgConfig::MINIZIP JPEG::JPEG mp3lame)
endif()
if(TARGET quellbrook-makedata)
  set_target_properties(quellbrook-makedata PROPERTIES OUTPUT_NAME quellbrook-make-data)
endif()
