include(${CMAKE_CURRENT_LIST_DIR}/delay_load.cmake)

# kavri_program(TARGET name OUTPUT_NAME file OUTPUT_DIR dir MAIN main.cpp RC file.rc
#               LIBS libs... TRUST trust-object-library)
# One program of the GUI subsystem, static runtime, Unicode entry point. The trusted accounts
# are chosen at link time: the shipped programs link the shipped set only.
function(kavri_program)
  cmake_parse_arguments(P "" "TARGET;OUTPUT_NAME;OUTPUT_DIR;MAIN;RC;TRUST" "LIBS" ${ARGN})
  add_executable(${P_TARGET} WIN32 ${P_MAIN} ${P_RC} $<TARGET_OBJECTS:${P_TRUST}>)
  # The delay-import libraries come first, so every call into those system libraries goes through
  # them (see delay_load.cmake).
  target_link_libraries(${P_TARGET} PRIVATE ${P_LIBS} kavri_core ${KAVRI_DELAY_LIBS} ${KAVRI_WIN_LIBS})
  target_link_options(${P_TARGET} PRIVATE -municode -mwindows -static -s)
  set_target_properties(${P_TARGET} PROPERTIES OUTPUT_NAME ${P_OUTPUT_NAME})
  if(P_OUTPUT_DIR)
    set_target_properties(${P_TARGET} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${P_OUTPUT_DIR})
  endif()
endfunction()

# kavri_version_rc(out-var file-name description): the version resource and manifest of a program.
function(kavri_version_rc OUT FILE_NAME DESCRIPTION)
  set(KAVRI_FILE_NAME ${FILE_NAME})
  set(KAVRI_DESCRIPTION ${DESCRIPTION})
  set(KAVRI_MANIFEST ${CMAKE_SOURCE_DIR}/res/app.manifest)
  set(rc ${CMAKE_BINARY_DIR}/res/${FILE_NAME}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/res/version.rc.in ${rc} @ONLY)
  set(${OUT} ${rc} PARENT_SCOPE)
endfunction()
