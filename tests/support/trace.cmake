include_guard(GLOBAL)
include(${CMAKE_SOURCE_DIR}/tests/support/display.cmake)
# kavri_traced_test(name [DISPLAY] [NO_NATIVE_TASKMGR] [LOCKS lock...] SOURCES ... LIBS ...):
# kavri_test whose program runs under with-trace-file.sh, so that it reads the debug trace of the
# programs it starts (tests/support/trace.h). DISPLAY runs it on the session's display, without it
# every message box returns at once; NO_NATIVE_TASKMGR keeps taskmgr.exe from starting in its
# process tree. A test that sets "RelayInclude" or needs an unfiltered relay trace names the lock
# "wine_relay".
function(kavri_traced_test NAME)
  cmake_parse_arguments(T "DISPLAY;NO_NATIVE_TASKMGR" "" "LOCKS;SOURCES;LIBS" ${ARGN})
  set(wrapper ${CMAKE_SOURCE_DIR}/tests/support/with-trace-file.sh)
  if(T_DISPLAY)
    list(APPEND wrapper --display)
  endif()
  if(T_NO_NATIVE_TASKMGR)
    list(APPEND wrapper --no-native-taskmgr)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${wrapper} ${CMAKE_CROSSCOMPILING_EMULATOR})
  kavri_test(${NAME} SOURCES ${T_SOURCES} LIBS ${T_LIBS})
  if(T_LOCKS)
    kavri_test_locks(${NAME} ${T_LOCKS})
  endif()
endfunction()
