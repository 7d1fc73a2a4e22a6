#include "launcher/command_line.h"

#include <windows.h>

namespace kavri::launcher {
namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> split_command_line(std::wstring_view line) {
    std::vector<std::wstring> out;
    size_t i = 0;
    const size_t n = line.size();

    // The program name: quotes group, backslashes are plain characters.
    std::wstring program;
    bool quoted = false;
    while (i < n && (quoted || !is_blank(line[i]))) {
        if (line[i] == L'"') {
            quoted = !quoted;
        } else {
            program += line[i];
        }
        ++i;
    }
    out.push_back(std::move(program));

    for (;;) {
        while (i < n && is_blank(line[i])) ++i;
        if (i >= n) break;
        std::wstring arg;
        quoted = false;
        while (i < n && (quoted || !is_blank(line[i]))) {
            size_t backslashes = 0;
            while (i < n && line[i] == L'\\') {
                ++backslashes;
                ++i;
            }
            if (i < n && line[i] == L'"') {
                arg.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    arg += L'"';
                } else if (quoted && i + 1 < n && line[i + 1] == L'"') {
                    // "" inside quotes: a literal quote, still inside the quotes.
                    arg += L'"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, L'\\');
                if (i < n && (quoted || !is_blank(line[i]))) {
                    arg += line[i];
                    ++i;
                }
            }
        }
        out.push_back(std::move(arg));
    }
    return out;
}

std::vector<std::wstring> process_arguments() {
    std::vector<std::wstring> args = split_command_line(::GetCommandLineW());
    args.erase(args.begin());
    return args;
}

}  // namespace kavri::launcher
