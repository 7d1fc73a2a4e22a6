// A library that only marks the process that loads it: a file named after its own path with
// ".loaded" appended appears beside it. The tests plant it under the names of system libraries.
#include <windows.h>

#include <cwchar>
#include <iterator>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    constexpr wchar_t kSuffix[] = L".loaded";
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(module, path, MAX_PATH * 4);
    if (n == 0 || n + std::size(kSuffix) > MAX_PATH * 4) return TRUE;
    std::wmemcpy(path + n, kSuffix, std::size(kSuffix));
    HANDLE mark = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (mark != INVALID_HANDLE_VALUE) ::CloseHandle(mark);
    return TRUE;
}
