// The launcher's argument rules and exit codes, run as the shipped program with the limited half of
// the split token, whose log lines are written directly: a line that a mode must not write would show.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "launcher/taskmgr_log.h"
#include "tests/support/limited_token.h"
#include "tests/support/programs.h"

using namespace kavri;

namespace {

constexpr uint32_t kRefused = 87;
const std::wstring kUiName = L"kavri-taskmgr-ui-0123abcd-ABCD-ef01-2345-6789abcdef01.exe";
const std::wstring kOwner = L"S-1-5-21-1-2-3-1001";

std::wstring launcher() { return test::bin_path(L"kavri-taskmgr-launcher.exe"); }

std::string log_content() {
    auto path = launcher::taskmgr_log_path();
    if (!path) return {};
    std::ifstream in(path->c_str(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t run(const std::vector<std::wstring>& args) {
    auto r = test::run_program_limited(launcher(), args);
    EXPECT_TRUE(r.started) << "start error " << r.start_error;
    EXPECT_FALSE(r.timed_out);
    return r.exit_code;
}

std::string describe(const std::vector<std::wstring>& args) {
    std::string s;
    for (const auto& a : args) {
        s += " [";
        for (wchar_t c : a) s += c < 0x80 ? static_cast<char>(c) : '?';
        s += "]";
    }
    return s.empty() ? " (none)" : s;
}

struct Case {
    std::vector<std::wstring> args;
    uint32_t code;
};

// Modes that do nothing but answer: the code, and never a log line.
TEST(LauncherModes, AnswersWithTheModesCodeAndLogsNothing) {
    const std::wstring surrogate(1, wchar_t(0xD800));
    const std::vector<Case> cases = {
        {{}, kRefused},
        {{L""}, kRefused},
        {{L"--probe-child"}, 0},
        {{L"--probe-child", L"x"}, kRefused},
        {{L"--probe-child", L""}, kRefused},
        {{L"--Probe-Child"}, kRefused},
        {{L"--probe-redirect"}, 86},
        {{L"--probe-redirect", L"C:\\Windows\\system32\\taskmgr.exe", L"/7"}, 86},
        {{L"--probe-redirect", surrogate}, 86},
        {{L"--PROBE-REDIRECT"}, kRefused},
        {{L"--native", L"x"}, kRefused},
        {{L"--native", L""}, kRefused},
        {{L"--NATIVE"}, kRefused},
        {{L"--Native"}, kRefused},
        {{L"--native="}, kRefused},
        {{L"--native=1"}, kRefused},
        {{L"--nativex"}, kRefused},
        {{L"--nat"}, kRefused},
        {{L"native"}, kRefused},
        {{L"--task-manager="}, kRefused},
        {{L"--Task-Manager"}, kRefused},
        {{L"--probe-ui"}, kRefused},
        {{L"--probe-ui", kUiName}, kRefused},
        {{L"--probe-ui", kUiName, kOwner, L"extra"}, kRefused},
        {{L"--probe-ui", L"kavri-taskmgr-ui-0123abcd-ABCD-ef01-2345-6789abcdef0.exe", kOwner}, kRefused},
        {{L"--probe-ui", L"kavri-taskmgr-ui-0123abcd-ABCD-ef01-2345-6789abcdef012.exe", kOwner}, kRefused},
        {{L"--probe-ui", L"kavri-taskmgr-ui-0123abcd-ABCD-ef01-2345-6789abcdef0g.exe", kOwner}, kRefused},
        {{L"--probe-ui", L"kavri-taskmgr-ui-0123abcd-ABCD-ef01-2345-6789abcdef01.EXE", kOwner}, kRefused},
        {{L"--probe-ui", L"Kavri-taskmgr-ui-0123abcd-ABCD-ef01-2345-6789abcdef01.exe", kOwner}, kRefused},
        {{L"--probe-ui", kUiName, surrogate}, kRefused},  // not valid text: not accepted
        {{L"--PROBE-UI", kUiName, kOwner}, kRefused},
        {{L"--probe-child", L"--kavri-launch"}, kRefused},
        {{L"--KAVRI-LAUNCH"}, kRefused},
        {{L"--kavri-launch="}, kRefused},
    };
    const std::string before = log_content();
    for (const auto& c : cases) EXPECT_EQ(run(c.args), c.code) << describe(c.args);
    EXPECT_EQ(log_content(), before);
}

TEST(LauncherModes, NativeOpensTaskManagerWithoutLogging) {
    // Wine's own taskmgr.exe of the system folder; without a display it ends at once.
    const std::string before = log_content();
    EXPECT_EQ(run({L"--native"}), 0u);
    EXPECT_EQ(log_content(), before);
}

TEST(LauncherModes, TaskManagerIgnoresWhatWindowsAppends) {
    const uint32_t alone = run({L"--task-manager"});
    EXPECT_TRUE(alone == 0 || alone == 1) << alone;
    EXPECT_EQ(run({L"--task-manager", L"C:\\Windows\\system32\\taskmgr.exe", L"/7"}), alone);
    EXPECT_EQ(run({L"--task-manager", std::wstring(1, wchar_t(0xDC00))}), alone);
}

// A well-formed probe reaches the probe itself. The shipped program under Wine never trusts the
// privileged folder (every file reports the test user as its owner), so the probe fails: 1, after
// its one enable-check line.
TEST(LauncherModes, UiProbeWithAWindowCopyNameRunsTheProbe) {
    const std::vector<std::wstring> names = {
        kUiName,
        L"kavri-taskmgr-ui-------------------------------------.exe",
        L"kavri-taskmgr-ui-0123456789ABCDEFabcdef0123456789ABCD.exe",
    };
    for (const auto& name : names) {
        const std::string before = log_content();
        EXPECT_EQ(run({L"--probe-ui", name, kOwner}), 1u) << describe({name});
        const std::string after = log_content();
        // A log above the size limit restarts with the new line.
        const bool appended = after.size() > before.size() && after.compare(0, before.size(), before) == 0;
        std::istringstream added(appended ? after.substr(before.size()) : after);
        std::vector<std::string> lines;
        for (std::string line; std::getline(added, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 1u) << describe({name});
        EXPECT_EQ(lines[0].substr(20, 21), "enable check failed: ") << lines[0];
    }
    // The owner is not the dispatch's business.
    EXPECT_EQ(run({L"--probe-ui", kUiName, L"not a sid"}), 1u);
}

TEST(LauncherModes, KavriLaunchGoesToTheAdministratorStartUpWhateverFollows) {
    // Whatever the start-up answers, it is not the dispatch's answer for these arguments.
    EXPECT_NE(run({L"--kavri-launch", L"--probe-redirect"}), 86u);
    EXPECT_NE(run({L"--kavri-launch", L"--probe-child"}), 0u);
}

}  // namespace
