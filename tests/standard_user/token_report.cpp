// A started program that writes down how it was started: its token's elevation type and user,
// its parent's process id and whether it saw the marker variable of the test's environment.
// Argument: the report file's path. Exit code 0, or 2 when the report cannot be written.
#include <windows.h>
#include <shellapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <string>

namespace {

DWORD parent_pid() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    }
    ::CloseHandle(snapshot);
    return parent;
}

std::string token_facts() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return "elevation=none\n";
    DWORD type = 0, length = 0;
    std::string out = "elevation=";
    out += ::GetTokenInformation(token, TokenElevationType, &type, sizeof type, &length) ? std::to_string(type) : "none";
    out += "\nuser=";
    alignas(8) unsigned char buffer[512];
    LPWSTR sid = nullptr;
    if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
        for (const wchar_t* p = sid; *p; ++p) out += static_cast<char>(*p);
        ::LocalFree(sid);
    }
    ::CloseHandle(token);
    return out + "\n";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) return 2;
    std::string report = token_facts();
    report += "parent=" + std::to_string(parent_pid()) + "\n";
    report += std::string("marker=") + (::GetEnvironmentVariableW(L"KAVRI_TEST_MARKER", nullptr, 0) ? "1" : "0") + "\n";
    HANDLE file = ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == report.size() ? 0 : 2;
}
