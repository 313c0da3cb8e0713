# Extra libraries for single tests, beyond the engine and GoogleTest.
find_package(X11 QUIET)
if(X11_FOUND AND TARGET window_test)
  target_link_libraries(window_test PRIVATE X11::X11)
  target_compile_definitions(window_test PRIVATE QB_HAVE_X11=1)
endif()
# Tests of the content tools link the tools' library.
foreach(t makedata_test)
  if(TARGET ${t} AND TARGET qb_toollib)
    target_link_libraries(${t} PRIVATE qb_toollib)
  endif()
endforeach()
