#pragma once
// Running a program on the session's display while reading and closing the message boxes that it
// shows. Only boxes of the started process and of the processes it starts are touched, so tests
// that run beside it on the same desktop keep theirs.
#include <string>
#include <vector>

#include "tests/support/limited_token.h"
#include "tests/support/programs.h"

namespace kavri::test {

struct AlertRun {
    RunResult run;
    std::vector<std::string> alerts;  // the texts of the boxes, in the order shown
};

// Runs exe with the token and KAVRI_LOCALE=en-US added to options.env, reading and closing every
// box (class #32770) whose process is the started program or one of its descendants. Without the
// session's display every box would return at once, unseen: the test then fails.
AlertRun run_with_alerts(const std::wstring& exe, const std::vector<std::wstring>& args,
                         const RunOptions& options = {}, TokenKind token = TokenKind::Own);

}  // namespace kavri::test
