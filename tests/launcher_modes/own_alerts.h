#pragma once
// Running a program with the limited half of the split token on the session's display, reading and
// closing the message boxes that this one process shows. Boxes of other processes on the display
// are left alone, so tests that run beside it keep theirs.
#include <string>
#include <vector>

#include "tests/support/programs.h"

namespace kavri::test {

struct OwnAlertRun {
    RunResult run;
    std::vector<std::string> alerts;  // the texts of its boxes, in the order shown
    bool display = false;             // this test process has a display to show them on
};

// KAVRI_LOCALE=en-US is added to options.env.
OwnAlertRun run_limited_reading_alerts(const std::wstring& exe, const std::vector<std::wstring>& args,
                                       const RunOptions& options = {});

}  // namespace kavri::test
