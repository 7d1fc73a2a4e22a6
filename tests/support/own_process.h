#pragma once
// What a test program reads about its own process: the user of its token and the process that
// started it. Header only, so that the stand-in programs, which link no test library, share it.
#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <string>

namespace kavri::test {

// The SID text of this process's token user; empty when it cannot be read.
inline std::string own_user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    alignas(8) unsigned char buf[512];
    DWORD size = 0;
    LPWSTR text = nullptr;
    std::string out;
    if (::GetTokenInformation(token, TokenUser, buf, sizeof buf, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) {
        for (const wchar_t* p = text; *p; ++p) out += static_cast<char>(*p);  // ASCII only
        ::LocalFree(text);
    }
    ::CloseHandle(token);
    return out;
}

// The id of the process that started this one; 0 when it cannot be found.
inline DWORD parent_process_id() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL ok = ::Process32FirstW(snapshot, &entry); ok; ok = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    }
    ::CloseHandle(snapshot);
    return parent;
}

// Whether the token holds the named privilege enabled; false when it cannot be read.
inline bool privilege_enabled(HANDLE token, const wchar_t* name) {
    LUID luid{};
    if (!::LookupPrivilegeValueW(nullptr, name, &luid)) return false;
    alignas(8) unsigned char buffer[4096];
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenPrivileges, buffer, sizeof buffer, &size)) return false;
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer);
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const auto& p = privileges->Privileges[i];
        if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart) {
            return (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        }
    }
    return false;
}

// The elevation type of this process's token (a TOKEN_ELEVATION_TYPE); 0 when it cannot be read.
inline DWORD own_elevation_type() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    DWORD type = 0;
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size)) type = 0;
    ::CloseHandle(token);
    return type;
}

}  // namespace kavri::test
