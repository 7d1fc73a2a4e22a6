#include "tests/support/trace.h"

#include <sstream>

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
        if (i == digits || i - digits > 16) return std::nullopt;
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

struct TracedCall {
    std::optional<DWORD> pid;  // with WINEDEBUG=+pid only
    RelayCall call;
};

// "[pid:]tid:Call DLL.Function(arguments) ret=..."; nullopt for every other line.
std::optional<TracedCall> parse_call(const std::string& line) {
    constexpr char kMark[] = ":Call ";
    const size_t at = line.find(kMark);
    if (at == std::string::npos) return std::nullopt;
    const size_t name = at + sizeof kMark - 1;
    const size_t open = line.find('(', name);
    if (open == std::string::npos) return std::nullopt;
    const size_t dot = line.rfind('.', open);
    if (dot == std::string::npos || dot < name) return std::nullopt;

    TracedCall traced;
    // One or two hexadecimal ids before the mark: the thread's, after the process's with +pid.
    std::vector<DWORD> ids;
    for (size_t start = 0; start < at;) {
        const size_t end = line.find(':', start);
        if (end == std::string::npos || end > at || end == start || end - start > 8) break;
        bool hex = true;
        for (size_t i = start; i < end; ++i) hex = hex && is_hex(line[i]);
        if (!hex) break;
        ids.push_back(static_cast<DWORD>(std::stoul(line.substr(start, end - start), nullptr, 16)));
        start = end + 1;
    }
    if (!ids.empty() && ids.size() <= 2) {
        traced.call.thread = ids.back();
        if (ids.size() == 2) traced.pid = ids.front();
    }
    traced.call.dll = line.substr(name, dot - name);
    traced.call.function = line.substr(dot + 1, open - dot - 1);
    if (auto args = parse_arguments(line, open + 1)) traced.call.args = std::move(*args);
    return traced;
}

template <typename Keep>
std::vector<RelayCall> calls_where(const std::string& trace, Keep keep) {
    std::vector<RelayCall> calls;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        auto traced = parse_call(line);
        if (traced && keep(*traced)) calls.push_back(std::move(traced->call));
    }
    return calls;
}

}  // namespace

std::wstring trace_file() {
    char unix_path[1024];
    const DWORD n = ::GetEnvironmentVariableA("KAVRI_TRACE_FILE", unix_path, sizeof unix_path);
    if (n == 0 || n >= sizeof unix_path) return {};
    // Wine's own export that maps a Unix path to the drive that holds it.
    using ToDos = WCHAR* (*)(const char*);
    auto to_dos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!to_dos) return {};
    WCHAR* dos = to_dos(unix_path);
    if (!dos) return {};
    std::wstring path(dos);
    ::HeapFree(::GetProcessHeap(), 0, dos);
    return path;
}

TraceWatch::TraceWatch() { start_ = read_file(trace_file()).size(); }

std::string TraceWatch::new_text() const {
    const std::string all = read_file(trace_file());
    return all.size() >= start_ ? all.substr(start_) : std::string();
}

bool relay_filter_set() {
    DWORD size = 0;
    return ::RegGetValueW(HKEY_CURRENT_USER, kDebugKey, kRelayInclude, RRF_RT_ANY, nullptr, nullptr, &size) ==
           ERROR_SUCCESS;
}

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

std::vector<RelayCall> relay_calls_of_process(const std::string& trace, DWORD pid) {
    return calls_where(trace, [pid](const TracedCall& c) { return c.pid == pid; });
}

std::vector<RelayCall> relay_calls_of_function(const std::string& trace, const std::string& function) {
    return calls_where(trace,
                       [&](const TracedCall& c) { return c.call.dll + "." + c.call.function == function; });
}

}  // namespace kavri::test
