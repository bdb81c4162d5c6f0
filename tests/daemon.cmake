# The daemon's tests link the daemon's library; every test can run the
# program itself through the daemon fixture (tests/common/DaemonFixture).
# Only the fixture that starts it is told where it is, so that the tests
# share the fixtures' precompiled headers, made without it.
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/common/DaemonFixture.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QUENVAR_DAEMON_EXE="$<TARGET_FILE:daemon>")
add_dependencies(quenvar_testcommon daemon)
file(GLOB DAEMON_TESTS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_daemon_*)
foreach(t IN LISTS DAEMON_TESTS)
  get_filename_component(name ${t} NAME_WE)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE quenvar_daemon)
  endif()
endforeach()
# The monitor's comparison is the daemon's code, tested without the program.
target_link_libraries(tst_monitor_changes PRIVATE quenvar_daemon)

# A flood of clients keeps about three processors busy (forty guessers or
# hundreds of rescanners, and the daemon's serving thread): ctest counts
# these programs so and runs fewer tests beside them, whose timings such a
# flood would skew, and not two floods on a machine with few processors.
set_tests_properties(tst_daemon_clients tst_daemon_guessers tst_daemon_lockout tst_daemon_trust PROPERTIES PROCESSORS 3)
