include_guard(GLOBAL)
# kavri_recover_program_test(name sources...): a test program that runs the recovery program on
# the privileged folder and the taskmgr.exe IFEO key, and reads the message boxes it shows. It
# runs on the session's display, and holds both locks (a list cannot pass through
# gtest_discover_tests' PROPERTIES, so the locks are set by a script that CTest runs after it).
function(kavri_recover_program_test NAME)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/restore/with-display.sh)
  kavri_test(${NAME} SOURCES ${ARGN} $<TARGET_OBJECTS:kavri_trust_test>
             LIBS kavri_recover_test_support kavri_recover_lib)
  add_dependencies(${NAME} kavri-taskmgr-recover kavri-taskmgr-recover-trusted)
  set(locks ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_locks.cmake)
  file(WRITE ${locks} "if(${NAME}_TESTS)\n  set_tests_properties(\${${NAME}_TESTS} PROPERTIES "
                      "RESOURCE_LOCK \"privileged_folder;ifeo_taskmgr\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${locks})
endfunction()
