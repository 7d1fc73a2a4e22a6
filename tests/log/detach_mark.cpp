// A library that marks the end of the process that loaded it: on process detach, which
// ExitProcess runs and TerminateProcess does not, it appends "detach" to the file that
// kavri_mark_detach named.
#include <windows.h>

namespace {
wchar_t g_marker[MAX_PATH * 4];
}

extern "C" __declspec(dllexport) void kavri_mark_detach(const wchar_t* path) {
    lstrcpynW(g_marker, path, MAX_PATH * 4);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_DETACH || g_marker[0] == L'\0') return TRUE;
    HANDLE file = ::CreateFileW(g_marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return TRUE;
    DWORD written = 0;
    ::WriteFile(file, "detach\n", 7, &written, nullptr);
    ::CloseHandle(file);
    return TRUE;
}
