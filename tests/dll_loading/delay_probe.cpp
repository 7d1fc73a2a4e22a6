// Starts as both programs do, then calls through a delay-load a function that the system's
// version.dll does not have: the hook ends the process with 127. With "--unrestricted" it skips
// the narrowed DLL search, so that a version.dll planted beside it is loaded instead. With
// "--refused-search" Windows is made to refuse the narrowed search (the probe's own import of
// SetDefaultDllDirectories answers FALSE), and the start-up must end the process before it goes on.
#include <windows.h>

#include <cwchar>

#include "core/win/dll_search.h"
#include "tests/support/import_patch.h"

extern "C" DWORD WINAPI KavriAbsentFunction();

namespace {

constexpr int kPatchNotApplied = 0x50;
constexpr int kWentOnAfterRefusal = 0x51;

BOOL WINAPI refuse_search_order(DWORD) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
    if (std::wcsstr(command_line, L"--refused-search") != nullptr) {
        const kavri::test::ImportPatch patch("kernel32.dll", "SetDefaultDllDirectories",
                                             reinterpret_cast<void*>(&refuse_search_order));
        if (!patch.active()) return kPatchNotApplied;
        kavri::win::restrict_dll_search();
        return kWentOnAfterRefusal;
    }
    if (std::wcsstr(command_line, L"--unrestricted") == nullptr) kavri::win::restrict_dll_search();
    return static_cast<int>(KavriAbsentFunction());
}
