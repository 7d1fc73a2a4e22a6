#include "recover/recover_main.h"

#include <windows.h>

#include <optional>

#include "core/diagnostics/error_text.h"
#include "core/message.h"
#include "core/path_safety.h"
#include "core/result.h"
#include "recover/elevation.h"
#include "recover/registry.h"
#include "recover/restore_machine.h"
#include "recover/restore.h"
#include "recover/self_elevation.h"
#include "service/taskmgr/alert.h"
#include "service/taskmgr/record_reader.h"

namespace kavri::recover {
namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Restores only while the entry still holds exactly the launcher command; the record and the
// filter flag are left to the restore.
Result<void, Message> uninstall_check() {
    auto folder = privileged_folder();
    if (!folder) return err(error_message(folder.error()));
    auto entry = read_ifeo_entry(kTaskmgrKey);
    if (!entry) return err(registry_error_text(entry.error()));
    if (!holds_value(*entry, taskmgr::expected_debugger_value(*folder))) return success<Message>();
    if (is_elevated()) return restore_entry();
    return self_elevate();
}

// "--restore": restore here when elevated. When not, restore_entry refuses: a "runas" start that
// gives back a process without elevation must not start the next one, and so on without end.
Result<void, Message> run_mode(Mode mode) {
    switch (mode) {
        case Mode::SelfElevation: return self_elevate();
        case Mode::Restore: return restore_entry();
        case Mode::UninstallCheck: return uninstall_check();
        case Mode::Unknown: break;
    }
    return success<Message>();
}

}  // namespace

std::vector<std::wstring> split_command_line(std::wstring_view line) {
    std::vector<std::wstring> args;
    size_t i = 0;
    const size_t n = line.size();

    // The program name: quotes only toggle, backslashes are ordinary.
    bool quoting = false;
    while (i < n && (quoting || !is_blank(line[i]))) {
        if (line[i] == L'"') quoting = !quoting;
        ++i;
    }
    while (i < n && is_blank(line[i])) ++i;

    std::wstring current;
    quoting = false;
    while (i < n) {
        wchar_t c = line[i];
        if (!quoting && is_blank(c)) {
            // Blanks are skipped after the name and after each argument, so one met here always
            // ends an argument that was opened, even an empty one such as "".
            args.push_back(std::move(current));
            current.clear();
            while (i < n && is_blank(line[i])) ++i;
            continue;
        }
        if (c == L'\\') {
            size_t run = 0;
            while (i < n && line[i] == L'\\') {
                ++run;
                ++i;
            }
            if (i < n && line[i] == L'"') {
                current.append(run / 2, L'\\');
                if (run % 2 == 1) {
                    current += L'"';
                    ++i;
                }
                // An even run leaves the quote to the quote rule below.
            } else {
                current.append(run, L'\\');
            }
            continue;
        }
        if (c == L'"') {
            if (!quoting) {
                quoting = true;
                ++i;
            } else if (i + 1 >= n) {
                ++i;  // a closing quote as the last character ends the reading
                break;
            } else if (line[i + 1] == L'"') {
                current += L'"';
                i += 2;
            } else {
                quoting = false;
                ++i;
            }
            continue;
        }
        current += c;
        ++i;
    }
    if (!current.empty() || quoting) args.push_back(std::move(current));
    return args;
}

}  // namespace kavri::recover

namespace kavri::recover {

Mode mode_of(const std::vector<std::wstring>& args) {
    if (args.empty()) return Mode::SelfElevation;
    if (args.size() > 1) return Mode::Unknown;
    if (args[0] == L"--restore") return Mode::Restore;
    if (args[0] == L"--uninstall-check") return Mode::UninstallCheck;
    return Mode::Unknown;
}

uint32_t recover_main() {
    const wchar_t* line = ::GetCommandLineW();
    Mode mode = mode_of(split_command_line(line ? std::wstring_view(line) : std::wstring_view()));
    if (mode == Mode::Unknown) return ERROR_INVALID_PARAMETER;
    Result<void, Message> outcome = run_mode(mode);
    if (outcome) return 0;
    taskmgr::show_alert(outcome.error());
    return 1;
}

}  // namespace kavri::recover
