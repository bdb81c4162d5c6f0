# The manager's tests link its windows and need the files it ships (pictures,
# help file) built; they find them in the manager's build folder.
get_property(all_tests DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
foreach(t IN LISTS all_tests)
  if(t MATCHES "^tst_manager_")
    target_link_libraries(${t} PRIVATE quenvar_manager)
    add_dependencies(${t} manager manager_files)
    target_compile_definitions(${t} PRIVATE
      QUENVAR_MANAGER_BINARY_DIR="${PROJECT_BINARY_DIR}/manager")
  endif()
endforeach()
# The program test installs the whole tree into a scratch prefix.
add_dependencies(tst_manager_program daemon quenvar-boxsim)
