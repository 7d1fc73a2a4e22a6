#include "core/win/dll_search.h"

#include <windows.h>
#include <delayimp.h>

#include <cstdint>

namespace kavri::win {
namespace {

// Nothing more of the program runs: no library's detach code, which might itself call into a
// library that is missing. ExitProcess only if terminating the own process ever came back.
[[noreturn]] void end_process(uint32_t code) {
    ::TerminateProcess(::GetCurrentProcess(), code);
    ::ExitProcess(code);
}

// The helper tells this hook only of a failed load and of a failed lookup. It never hands back a
// stub: a stub's 0 would read as success from the HRESULT and NTSTATUS functions called here.
// Returning nothing would raise an exception that no one handles.
FARPROC WINAPI delay_load_failed(unsigned notification, PDelayLoadInfo) {
    end_process(notification == dliFailGetProc ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
}

}  // namespace

void restrict_dll_search() {
    if (!::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) end_process(ERROR_MOD_NOT_FOUND);
}

}  // namespace kavri::win

// Read by the runtime's delay-load helper (declared with C linkage in <delayimp.h>). Defined
// beside the call that every entry makes first, so this definition is always linked in, before
// the runtime's empty one.
PfnDliHook __pfnDliFailureHook2 = kavri::win::delay_load_failed;
