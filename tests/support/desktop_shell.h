#pragma once
// The desktop shell stand-in (kavri-shell-stand-in.exe): a window registered with SetShellWindow on
// the session's test display. Only one shell per Wine session: tests that set one, or need none,
// hold the CTest resource lock "desktop_shell" and run on the display (display.cmake).
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/display.h"
#include "tests/support/limited_token.h"

namespace kavri::test {

// The process that owns the shell window; 0 when no shell is set.
DWORD shell_pid();

// The stand-in, running with the token asked for, set as the shell within 2 minutes; closed at the end.
class ShellStandIn {
public:
    explicit ShellStandIn(TokenKind token, const std::vector<std::wstring>& args = {});
    ~ShellStandIn();
    ShellStandIn(const ShellStandIn&) = delete;
    ShellStandIn& operator=(const ShellStandIn&) = delete;

    bool ready() const;
    // Why it is not ready: the start error, or the stand-in's exit code (259 while running).
    std::string state() const;
    DWORD pid() const { return program_.pid; }

private:
    StartedProgram program_;
};

}  // namespace kavri::test
