// Stand-in for a program that the launcher starts: writes what it was given to a file.
//   kavri-spawn-reporter OUT-FILE [ARGS...]  writes its start facts, exits with 0x5A
//   kavri-spawn-reporter                     the same into the file that KAVRI_SPAWN_REPORT names
//   kavri-spawn-reporter --sleep             waits (a parent for another start), exits with 0
#include <windows.h>

#include <string>

#include "core/win/text.h"
#include "tests/support/own_process.h"

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t buffer[2048];
    DWORD n = ::GetEnvironmentVariableW(name, buffer, 2048);
    if (n == 0 || n >= 2048) return L"(none)";
    return std::wstring(buffer, n);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (__argc >= 2 && std::wstring(__wargv[1]) == L"--sleep") {
        ::Sleep(60000);
        return 0;
    }
    const std::wstring out_path = __argc >= 2 ? std::wstring(__wargv[1]) : variable(L"KAVRI_SPAWN_REPORT");
    wchar_t cwd[1024] = {};
    ::GetCurrentDirectoryW(1024, cwd);
    std::wstring report;
    report += L"cmdline=" + std::wstring(::GetCommandLineW()) + L"\n";
    report += L"cwd=" + std::wstring(cwd) + L"\n";
    report += L"debugger=" + std::to_wstring(::IsDebuggerPresent() ? 1 : 0) + L"\n";
    report += L"parent=" + std::to_wstring(kavri::test::parent_process_id()) + L"\n";
    report += L"mark=" + variable(L"KAVRI_SPAWN_MARK") + L"\n";
    report += L"compat=" + variable(L"__COMPAT_LAYER") + L"\n";
    report += L"systemroot=" + variable(L"SystemRoot") + L"\n";
    const std::string bytes = kavri::win::narrow(report);
    HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(out);
    return 0x5A;
}
