# Delay-loaded system libraries for the programs. The launcher lies on the path of every Task
# Manager start and most of its modes need only kernel32: each other library is loaded on the first
# call into it, not when the process starts.
set(KAVRI_DELAY_LOADED advapi32 shell32 ole32 oleaut32 userenv version bcrypt user32)

find_program(KAVRI_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
find_program(KAVRI_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)

set(KAVRI_DELAY_DIR ${CMAKE_BINARY_DIR}/delayload)
file(MAKE_DIRECTORY ${KAVRI_DELAY_DIR})
set(KAVRI_DELAY_LIBS "")
foreach(name ${KAVRI_DELAY_LOADED})
  find_library(KAVRI_IMPORT_${name} NAMES ${name} REQUIRED)
  set(out ${KAVRI_DELAY_DIR}/lib${name}_delay.a)
  if(NOT EXISTS ${out})
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/make-delay-lib.sh ${KAVRI_NM}
                            ${KAVRI_DLLTOOL} ${KAVRI_IMPORT_${name}} ${name}.dll ${out}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot make the delay-import library of ${name}.dll")
    endif()
  endif()
  list(APPEND KAVRI_DELAY_LIBS ${out})
endforeach()
# The helper that resolves a delay-loaded call.
list(APPEND KAVRI_DELAY_LIBS delayimp)
