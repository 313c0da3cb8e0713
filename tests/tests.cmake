# Extra link libraries of individual tests.
if(TARGET music_test)
  target_link_libraries(music_test PRIVATE mp3lame)
endif()
