include_guard(GLOBAL)
include(${CMAKE_SOURCE_DIR}/tests/support/display.cmake)
# kavri_recover_program_test(name sources...): a test program that runs the recovery program on
# the privileged folder and the taskmgr.exe IFEO key, and reads the message boxes it shows. It
# runs on the session's display and holds both locks.
function(kavri_recover_program_test NAME)
  kavri_display_test(${NAME} SOURCES ${ARGN} $<TARGET_OBJECTS:kavri_trust_test>
                     LIBS kavri_recover_test_support kavri_recover_lib)
  add_dependencies(${NAME} kavri-taskmgr-recover kavri-taskmgr-recover-trusted)
  kavri_test_locks(${NAME} privileged_folder ifeo_taskmgr)
endfunction()
