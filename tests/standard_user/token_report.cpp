// A started program that writes down how it was started: its token's elevation type and user,
// its parent's process id and whether it saw the marker variable of the test's environment.
// Argument: the report file's path. Exit code 0, or 2 when the report cannot be written.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "tests/support/own_process.h"

namespace {

// The token's elevation type as a number, or "none".
std::string elevation_type() {
    const DWORD type = kavri::test::own_elevation_type();
    return type ? std::to_string(type) : "none";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) return 2;
    std::string report = "elevation=" + elevation_type() + "\n";
    report += "user=" + kavri::test::own_user_sid() + "\n";
    report += "parent=" + std::to_string(kavri::test::parent_process_id()) + "\n";
    report += std::string("marker=") + (::GetEnvironmentVariableW(L"KAVRI_TEST_MARKER", nullptr, 0) ? "1" : "0") + "\n";
    HANDLE file = ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == report.size() ? 0 : 2;
}
