# The daemon's tests link the daemon's library; every test can run the
# program itself through the daemon fixture (tests/common/DaemonFixture).
target_compile_definitions(quenvar_testcommon PRIVATE QUENVAR_DAEMON_EXE="$<TARGET_FILE:daemon>")
add_dependencies(quenvar_testcommon daemon)
file(GLOB DAEMON_TESTS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_daemon_*)
foreach(t IN LISTS DAEMON_TESTS)
  get_filename_component(name ${t} NAME_WE)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE quenvar_daemon)
  endif()
endforeach()
