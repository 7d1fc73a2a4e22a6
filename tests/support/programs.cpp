#include "tests/support/programs.h"

#include "tests/support/limited_token.h"

namespace kavri::test {
namespace {

// Backslashes count as escapes only in front of a quote, so a run is held back until the next
// character is known. One backslash before a quote becomes three, then the quote; before a letter
// it stays one.
std::wstring quote(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out += c;
        backslashes = 0;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

std::vector<wchar_t> environment_with(const std::vector<std::wstring>& extra) {
    std::vector<wchar_t> block;
    wchar_t* env = ::GetEnvironmentStringsW();
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
        std::wstring entry = p;
        bool replaced = false;
        for (const auto& e : extra) {
            auto eq = e.find(L'=');
            // Comparing eq + 1 characters includes the equals sign, so PATH=... replaces Path=...
            // but leaves PATHEXT=... alone.
            if (eq != std::wstring::npos && _wcsnicmp(entry.c_str(), e.c_str(), eq + 1) == 0)
                replaced = true;
        }
        if (!replaced) block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    }
    ::FreeEnvironmentStringsW(env);
    for (const auto& e : extra) block.insert(block.end(), e.c_str(), e.c_str() + e.size() + 1);
    // Each entry brought its own NUL; this extra one ends the block.
    block.push_back(L'\0');
    return block;
}

std::wstring bin_dir() {
    wchar_t buf[MAX_PATH * 4];
    DWORD n = ::GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    std::wstring path(buf, n);
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring trusted_bin_dir() { return bin_dir() + L"\\trusted"; }

std::wstring bin_path(const std::wstring& file_name) { return bin_dir() + L"\\" + file_name; }

std::wstring system_folder() {
    wchar_t buffer[1024] = {};
    const UINT n = ::GetSystemDirectoryW(buffer, 1024);
    return std::wstring(buffer, n);
}

std::wstring command_line(const std::wstring& exe, const std::vector<std::wstring>& args) {
    std::wstring cmd = quote(exe);
    for (const auto& a : args) cmd += L" " + quote(a);
    return cmd;
}

RunResult run_program(const std::wstring& exe, const std::vector<std::wstring>& args,
                      const RunOptions& options) {
    StartedProgram started = start_program(exe, args, TokenKind::Own, options);
    return wait_program(started, options.timeout_ms);
}

}  // namespace kavri::test
