#include "tests/support/alerts.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <map>
#include <set>

#include "core/win/text.h"
#include "core/win/unique.h"
#include "tests/support/display.h"

namespace kavri::test {
namespace {

constexpr int kMessageTextId = 0xFFFF;  // the static control that holds a message box's text
constexpr DWORD kPollMs = 20;

std::string message_text(HWND box) {
    wchar_t buffer[4096] = {};
    ::GetDlgItemTextW(box, kMessageTextId, buffer, 4096);
    return win::narrow(buffer);
}

// True when `pid` is `root` or one of its descendants: a box of the run, not of a test running
// beside it on the same desktop.
bool in_process_tree(DWORD pid, DWORD root) {
    win::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    std::map<DWORD, DWORD> parents;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = ::Process32FirstW(snapshot.get(), &entry); ok;
         ok = ::Process32NextW(snapshot.get(), &entry)) {
        parents[entry.th32ProcessID] = entry.th32ParentProcessID;
    }
    for (int depth = 0; depth < 16 && pid != 0; ++depth) {
        if (pid == root) return true;
        auto parent = parents.find(pid);
        if (parent == parents.end()) return false;
        pid = parent->second;
    }
    return false;
}

// Reads each box of the run once it is shown whole (its text is set after the window exists),
// then closes it.
void answer_boxes(DWORD root, std::set<HWND>& seen, std::vector<std::string>& alerts) {
    for (HWND h = ::FindWindowExW(nullptr, nullptr, L"#32770", nullptr); h;
         h = ::FindWindowExW(nullptr, h, L"#32770", nullptr)) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(h, &owner);
        if (!in_process_tree(owner, root)) continue;
        if (!seen.count(h)) {
            if (!::IsWindowVisible(h)) continue;
            const std::string text = message_text(h);
            if (text.empty()) continue;
            seen.insert(h);
            alerts.push_back(text);
        }
        ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    }
}

}  // namespace

AlertRun run_with_alerts(const std::wstring& exe, const std::vector<std::wstring>& args,
                         const RunOptions& options, TokenKind token) {
    AlertRun out;
    if (const std::string problem = display_problem(); !problem.empty()) ADD_FAILURE() << problem;

    RunOptions o = options;
    o.env.push_back(L"KAVRI_LOCALE=en-US");
    StartedProgram program = start_program(exe, args, token, o);
    if (!program.process) {
        out.run = wait_program(program, 0);
        return out;
    }

    // A box holds its program until it is closed, so every box was read once the run ended.
    std::set<HWND> seen;
    const ULONGLONG deadline = ::GetTickCount64() + o.timeout_ms;
    while (::WaitForSingleObject(program.process.get(), kPollMs) == WAIT_TIMEOUT &&
           ::GetTickCount64() < deadline) {
        answer_boxes(program.pid, seen, out.alerts);
    }
    out.run = wait_program(program, 0);
    return out;
}

}  // namespace kavri::test
