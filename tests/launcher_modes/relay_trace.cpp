#include "tests/launcher_modes/relay_trace.h"

#include <windows.h>

#include "tests/support/files.h"

namespace kavri::test {
namespace {

constexpr const wchar_t* kDebugKey = L"Software\\Wine\\Debug";
constexpr const wchar_t* kRelayInclude = L"RelayInclude";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A string as the trace writes it, from just after its opening quote; stops after the closing one.
std::string unescape(const std::string& s, size_t& i) {
    std::string out;
    while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[i + 1];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
            i += 2;
            continue;
        }
        out += s[i++];
    }
    if (i < s.size()) ++i;
    return out;
}

// "00c93a40 L\"text\"", "08000006", ... up to the closing parenthesis.
std::optional<std::vector<RelayArgument>> parse_arguments(const std::string& s, size_t i) {
    std::vector<RelayArgument> args;
    if (i < s.size() && s[i] == ')') return args;
    while (i < s.size()) {
        RelayArgument a;
        const size_t digits = i;
        while (i < s.size() && is_hex(s[i])) ++i;
        if (i == digits) return std::nullopt;
        a.value = std::stoull(s.substr(digits, i - digits), nullptr, 16);
        if (s.compare(i, 3, " L\"") == 0 || s.compare(i, 2, " \"") == 0) {
            i += s[i + 1] == 'L' ? 3 : 2;
            a.text = unescape(s, i);
            if (s.compare(i, 3, "...") == 0) {
                a.shortened = true;
                i += 3;
            }
        }
        args.push_back(std::move(a));
        if (i >= s.size()) return std::nullopt;
        if (s[i] == ')') return args;
        if (s[i] != ',') return std::nullopt;
        ++i;
    }
    return std::nullopt;
}

}  // namespace

RelayInclude::RelayInclude(const std::wstring& calls) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kDebugKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    wchar_t buffer[4096];
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, kRelayInclude, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        buffer[size / sizeof(wchar_t)] = L'\0';
        before_ = buffer;
    }
    ::RegSetValueExW(key, kRelayInclude, 0, REG_SZ, reinterpret_cast<const BYTE*>(calls.c_str()),
                     static_cast<DWORD>((calls.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

RelayInclude::~RelayInclude() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kDebugKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (before_) {
        ::RegSetValueExW(key, kRelayInclude, 0, REG_SZ, reinterpret_cast<const BYTE*>(before_->c_str()),
                         static_cast<DWORD>((before_->size() + 1) * sizeof(wchar_t)));
    } else {
        ::RegDeleteValueW(key, kRelayInclude);
    }
    ::RegCloseKey(key);
}

std::wstring TraceWatch::path() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"KAVRI_TRACE_FILE", buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

TraceWatch::TraceWatch() { start_ = read_file(path()).size(); }

std::string TraceWatch::new_text() const {
    const std::string all = read_file(path());
    return all.size() >= start_ ? all.substr(start_) : std::string();
}

std::vector<std::vector<RelayArgument>> relay_calls(const std::string& trace, const std::string& function) {
    std::vector<std::vector<RelayArgument>> calls;
    const std::string mark = ":Call " + function + "(";
    for (size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
        const size_t end = trace.find('\n', at);
        const std::string line = trace.substr(at, end == std::string::npos ? std::string::npos : end - at);
        auto args = parse_arguments(line, mark.size());
        calls.push_back(args ? std::move(*args) : std::vector<RelayArgument>{});
    }
    return calls;
}

}  // namespace kavri::test
