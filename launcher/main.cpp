#include <windows.h>

#include "core/win/dll_search.h"
#include "launcher/launcher_main.h"

// The DLL search is narrowed here, first, and not in a static initializer: an initializer's turn
// among the others is not fixed, nor is it kept when the linker drops its object from a library.
// Up to here only the runtime's start-up has run, and it calls only kernel32 and msvcrt, which
// load with the program; no static initializer of the program calls Windows.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    kavri::win::restrict_dll_search();
    kavri::launcher::launcher_main();
}
