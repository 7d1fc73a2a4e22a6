// Stands in for the elevated instance of the recovery program: reports how it was started, then
// sleeps and exits as the test asks through its environment.
#include <windows.h>

#include <string>

namespace {

std::wstring env(const wchar_t* name) {
    wchar_t buf[1024] = {};
    DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
    return n && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

void append(const std::wstring& path, const std::wstring& line) {
    if (path.empty()) return;
    HANDLE f = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    std::wstring text = line + L"\n";
    DWORD written = 0;
    ::WriteFile(f, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written,
                nullptr);
    ::CloseHandle(f);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring report = env(L"KAVRI_STANDIN_REPORT");
    wchar_t cwd[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, cwd);
    append(report, std::wstring(L"cmd=") + ::GetCommandLineW());
    append(report, std::wstring(L"cwd=") + cwd);
    std::wstring sleep_ms = env(L"KAVRI_STANDIN_SLEEP_MS");
    if (!sleep_ms.empty()) ::Sleep(static_cast<DWORD>(std::stoul(sleep_ms)));
    append(report, L"done");
    std::wstring code = env(L"KAVRI_STANDIN_EXIT");
    ::ExitProcess(code.empty() ? 0 : static_cast<UINT>(std::stoul(code)));
}
