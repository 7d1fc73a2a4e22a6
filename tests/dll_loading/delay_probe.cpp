// Starts as both programs do, then calls through a delay-load a function that the system's
// version.dll does not have: the hook ends the process with 127. With "--unrestricted" it skips
// the narrowed DLL search, so that a version.dll planted beside it is loaded instead.
#include <windows.h>

#include <cwchar>

#include "core/win/dll_search.h"

extern "C" DWORD WINAPI KavriAbsentFunction();

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
    if (std::wcsstr(command_line, L"--unrestricted") == nullptr) kavri::win::restrict_dll_search();
    return static_cast<int>(KavriAbsentFunction());
}
