#pragma once
// Where the programs take their system libraries from, and what a failed delay-load does.

namespace kavri::win {

// The first call of each program's entry. From here on a library named without a path (every
// delay-loaded one, and those that they load in turn) comes from the system folder only, never
// from the program's own folder. Should Windows refuse that search order, the process ends with
// 126 at once rather than go on with the unsafe one.
//
// A delay-load that fails ends the process too: 126 (ERROR_MOD_NOT_FOUND) when the library cannot
// be loaded, 127 (ERROR_PROC_NOT_FOUND) when it lacks the function. The hook that does it is
// linked with this call.
void restrict_dll_search();

}  // namespace kavri::win
