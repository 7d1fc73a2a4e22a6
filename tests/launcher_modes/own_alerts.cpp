#include "tests/launcher_modes/own_alerts.h"

#include <windows.h>

#include <set>

#include "core/win/text.h"
#include "tests/support/limited_token.h"

namespace kavri::test {
namespace {

constexpr int kMessageTextId = 0xFFFF;  // the static control that holds a message box's text
constexpr DWORD kPollMs = 20;

std::string message_text(HWND box) {
    wchar_t buffer[4096] = {};
    ::GetDlgItemTextW(box, kMessageTextId, buffer, 4096);
    return win::narrow(buffer);
}

// Reads each box of the process once it is shown whole (its text is set after the window exists)
// and closes it.
void answer_boxes(DWORD pid, std::set<HWND>& seen, std::vector<std::string>& alerts) {
    for (HWND h = ::FindWindowExW(nullptr, nullptr, L"#32770", nullptr); h;
         h = ::FindWindowExW(nullptr, h, L"#32770", nullptr)) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(h, &owner);
        if (owner != pid || !::IsWindowVisible(h)) continue;
        if (!seen.count(h)) {
            const std::string text = message_text(h);
            if (text.empty()) continue;
            seen.insert(h);
            alerts.push_back(text);
        }
        ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    }
}

}  // namespace

OwnAlertRun run_limited_reading_alerts(const std::wstring& exe, const std::vector<std::wstring>& args,
                                       const RunOptions& options) {
    OwnAlertRun out;
    wchar_t display[64] = {};
    out.display = ::GetEnvironmentVariableW(L"DISPLAY", display, 64) > 0;

    RunOptions o = options;
    o.env.push_back(L"KAVRI_LOCALE=en-US");
    StartedProgram program = start_program(exe, args, TokenKind::Limited, o);
    if (!program.process) {
        out.run = wait_program(program, 0);
        return out;
    }

    std::set<HWND> seen;
    const ULONGLONG deadline = ::GetTickCount64() + options.timeout_ms;
    while (::WaitForSingleObject(program.process.get(), kPollMs) == WAIT_TIMEOUT &&
           ::GetTickCount64() < deadline) {
        answer_boxes(program.pid, seen, out.alerts);
    }
    out.run = wait_program(program, 0);
    return out;
}

}  // namespace kavri::test
