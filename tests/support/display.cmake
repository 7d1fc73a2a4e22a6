include_guard(GLOBAL)
# kavri_display_test(name ...): kavri_test whose program runs with the session's test display in
# its Unix environment, which the programs it starts inherit (see with-display.sh). Needed by every
# test that starts the desktop shell stand-in.
function(kavri_display_test NAME)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/with-display.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
  kavri_test(${NAME} ${ARGN})
endfunction()

# kavri_test_locks(target lock...): CTest resource locks for every test of a kavri_test program.
# Set after discovery: kavri_test's PROPERTIES would flatten a list of locks.
function(kavri_test_locks TARGET)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_locks.cmake
       "foreach(t IN LISTS ${TARGET}_TESTS)\n"
       "  set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK \"${ARGN}\")\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_locks.cmake)
endfunction()
