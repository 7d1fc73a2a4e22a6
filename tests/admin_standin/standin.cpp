// Stand-in for the product's administrator copy. Every run writes what it was given to the file
// "<its own path>.args" (one argument a line, UTF-8), or "<its own path>.run.args" when started
// with "--kavri-admin-run" and a request.
// A run of the first kind writes, just before, the line "elevation_type=<N>" (its token's
// TOKEN_ELEVATION_TYPE) to "<its own path>.token".
// A run of the second kind also answers the administrator handshake: it decodes the request,
// signals the "ready" event of its nonce, waits for "commit" and adds the lines "request=<json>"
// and "commit=yes" or "commit=no". Before "ready" it writes "<its own path>.run.security": lines
// "ready=", "commit=" and "done=" followed by each event's access list and label as
// tests/support/object_security.h writes them. KAVRI_STANDIN_READY=never keeps it from signalling
// "ready"; KAVRI_STANDIN_READY=after:MS signals it MS milliseconds after this process was created.
#include <windows.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/object_security.h"
#include "tests/support/own_process.h"

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string s(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                          nullptr);
    return s;
}

std::wstring own_path() {
    wchar_t buf[4096];
    const DWORD n = ::GetModuleFileNameW(nullptr, buf, 4096);
    return std::wstring(buf, n);
}

void write_record(const std::vector<std::string>& lines, const wchar_t* suffix) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    const std::wstring path = own_path() + suffix;
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(f);
}

std::string hex_decode(const std::string& hex) {
    std::string out;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string ready_mode() {
    wchar_t buf[64];
    const DWORD n = ::GetEnvironmentVariableW(L"KAVRI_STANDIN_READY", buf, 64);
    return n > 0 && n < 64 ? utf8(std::wstring(buf, n)) : std::string();
}

std::wstring event_name(const std::string& nonce, const char* suffix) {
    const std::string name = "Local\\Kavri.Admin." + nonce + "." + suffix;
    return std::wstring(name.begin(), name.end());
}

HANDLE open_event(const std::string& nonce, const char* suffix) {
    return ::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, event_name(nonce, suffix).c_str());
}

uint64_t as_number(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Counted from this process's creation, which the launcher's wait for "ready" follows at once,
// so a slow start of this program does not make the answer later than asked.
void sleep_until_after_creation(DWORD ms) {
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return;
    ::GetSystemTimeAsFileTime(&now);
    const uint64_t target = as_number(created) + uint64_t{ms} * 10000;
    if (as_number(now) < target) ::Sleep(static_cast<DWORD>((target - as_number(now)) / 10000));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::vector<std::string> lines;
    for (int i = 1; i < argc; ++i) lines.push_back(utf8(argv[i]));
    if (lines.size() != 2 || lines[0] != "--kavri-admin-run") {
        write_record({"elevation_type=" + std::to_string(kavri::test::own_elevation_type())},
                     L".token");
        write_record(lines, L".args");
        return 0;
    }
    const std::string request = hex_decode(lines[1]);
    lines.push_back("request=" + request);
    const auto json = nlohmann::json::parse(request, nullptr, false);
    if (json.is_discarded() || !json.contains("nonce") || !json["nonce"].is_string()) {
        lines.push_back("commit=no");
        write_record(lines, L".run.args");
        return 2;
    }
    const std::string nonce = json["nonce"].get<std::string>();
    HANDLE ready = open_event(nonce, "ready");
    HANDLE commit = open_event(nonce, "commit");
    std::vector<std::string> security;
    for (const char* suffix : {"ready", "commit", "done"}) {
        security.push_back(std::string(suffix) + "=" +
                           kavri::test::named_event_security(event_name(nonce, suffix)));
    }
    write_record(security, L".run.security");
    const std::string mode = ready_mode();
    const bool late = mode.rfind("after:", 0) == 0;
    if (late) sleep_until_after_creation(std::strtoul(mode.c_str() + 6, nullptr, 10));
    if (ready != nullptr && mode != "never") ::SetEvent(ready);
    const bool committed =
        commit != nullptr &&
        ::WaitForSingleObject(commit, mode.empty() || late ? 20000 : 1000) == WAIT_OBJECT_0;
    lines.push_back(committed ? "commit=yes" : "commit=no");
    write_record(lines, L".run.args");
    if (ready) ::CloseHandle(ready);
    if (commit) ::CloseHandle(commit);
    return committed ? 0 : 3;
}
