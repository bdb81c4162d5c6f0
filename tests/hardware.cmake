# Helpers of the hardware and simulator tests.

# Keeps rewriting one box file until it is killed; the box-tool test kills it
# at random moments to show that the box file survives.
add_executable(boxsim_writer ${CMAKE_CURRENT_SOURCE_DIR}/tst_boxsim/writer/boxsim_writer.cpp)
target_link_libraries(boxsim_writer PRIVATE quenvar_sim)

add_dependencies(tst_boxsim boxsim_writer quenvar-boxsim)
target_compile_definitions(tst_boxsim PRIVATE
  BOXSIM_TOOL="$<TARGET_FILE:quenvar-boxsim>"
  BOXSIM_WRITER="$<TARGET_FILE:boxsim_writer>")
