#include "tests/support/desktop_shell.h"

#include "tests/support/programs.h"

namespace kavri::test {

DWORD shell_pid() {
    HWND shell = ::GetShellWindow();
    DWORD pid = 0;
    if (shell) ::GetWindowThreadProcessId(shell, &pid);
    return pid;
}

ShellStandIn::ShellStandIn(TokenKind token, const std::vector<std::wstring>& args) {
    program_ = start_program(bin_path(L"kavri-shell-stand-in.exe"), args, token);
    // Bounds a hang only: a loaded machine can take long to start a window.
    for (int i = 0; i < 4800 && program_.process && !ready(); ++i) {
        if (::WaitForSingleObject(program_.process.get(), 25) == WAIT_OBJECT_0) break;
    }
}

ShellStandIn::~ShellStandIn() {
    if (!program_.process) return;
    if (HWND window = ::GetShellWindow(); window && shell_pid() == program_.pid) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (::WaitForSingleObject(program_.process.get(), 5000) == WAIT_TIMEOUT) {
        ::TerminateProcess(program_.process.get(), 0xDEAD);
        ::WaitForSingleObject(program_.process.get(), 5000);
    }
}

bool ShellStandIn::ready() const { return program_.pid != 0 && shell_pid() == program_.pid; }

std::string ShellStandIn::state() const {
    if (!program_.process) return "not started: " + std::to_string(program_.start_error);
    DWORD code = 0;
    ::GetExitCodeProcess(program_.process.get(), &code);
    return "exit code " + std::to_string(code) + ", shell pid " + std::to_string(shell_pid());
}

}  // namespace kavri::test
