#include <gtest/gtest.h>

#include <chrono>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/win/text.h"
#include "tests/entry/entry_support.h"
#include "tests/support/object_security.h"
#include "tests/support/programs.h"

using namespace kavri;
using namespace kavri::test;

namespace {

// The activation's line split into its fields.
std::map<std::string, std::string> fields_of(const std::string& detail) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < detail.size()) {
        // The last field has no separator after it, so the end of the text closes it; pos then
        // lies past the end and the loop stops.
        size_t end = detail.find("; ", pos);
        if (end == std::string::npos) end = detail.size();
        const std::string part = detail.substr(pos, end - pos);
        const auto eq = part.find('=');
        // Only the first '=' splits, so "child=(running=false, exit_code=0x00000005)" gives the
        // name "child" and keeps the rest, with its own '=' signs, as the value. A part without
        // '=' becomes a name with an empty value.
        out[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 1);
        pos = end + 2;
    }
    return out;
}

class Handshake : public ::testing::Test {
protected:
    // The owner is a parameter so that a test can name an account other than its own, as
    // AnotherAccountStartsNothing does.
    LimitedRun probe(const std::string& owner) {
        return run_limited(trusted_bin_dir() + L"\\kavri-taskmgr-launcher.exe",
                           {L"--probe-ui", win::widen(setup.image()), win::widen(owner)});
    }

    // Two lines: the activation's own, then the probe's; gives the activation's fields.
    std::map<std::string, std::string> failed_activation(const std::string& message) {
        const auto lines = log.new_lines();
        EXPECT_EQ(lines.size(), 2u);
        // EXPECT_EQ only records a wrong count; this return keeps the code below from reading past
        // the end of lines.
        if (lines.size() != 2) return {};
        const std::string first = without_stamp(lines[0]);
        const std::string prefix = "interface activation failed: ";
        EXPECT_EQ(first.substr(0, prefix.size()), prefix);
        // The same message has to appear twice: at the end of the probe's line and as the reason
        // field of the activation's line.
        EXPECT_EQ(without_stamp(lines[1]), "enable check failed: " + classify_error_text(message));
        auto fields = fields_of(first.substr(prefix.size()));
        EXPECT_EQ(fields["reason"], classify_error_text(message));
        EXPECT_EQ(fields["probe"], "true");
        EXPECT_EQ(fields["launcher_elevated"], "false");
        return fields;
    }

    PrivilegedSetup setup;
    LogWatch log;
};

}  // namespace

// No recovery record: the probe does not read one.
TEST_F(Handshake, AnsweringWindowGetsItsFiveArguments) {
    setup.remove_record();
    setup.install_window();
    const auto run = probe(own_user_sid());
    ASSERT_TRUE(run.started) << run.start_error;
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(log.new_lines().empty());

    const Received got = setup.received();
    ASSERT_TRUE(got.present);
    ASSERT_EQ(got.args.size(), 5u);
    EXPECT_EQ(got.args[0], "--kavri-taskmgr-entry");
    // 36 characters, all lower-case hex digits or hyphens, fit the text form of a GUID; where the
    // hyphens stand is not checked.
    EXPECT_EQ(got.args[1].size(), 36u);
    EXPECT_EQ(got.args[1].find_first_not_of("0123456789abcdef-"), std::string::npos) << got.args[1];
    // The process id alone may be reused by Windows after an exit; together with the creation time
    // it names this one launcher process.
    EXPECT_EQ(got.args[2], std::to_string(run.pid));
    EXPECT_EQ(got.args[3], std::to_string(run.creation_time));
    EXPECT_EQ(got.args[4], "probe");
    EXPECT_EQ(got.fields.at("handshake"), "done");
    // Started directly with the launcher's limited token, never elevated.
    EXPECT_EQ(got.fields.at("elevated"), "0");
}

TEST_F(Handshake, LateReadyIsStillSeen) {
    // The window is slow in both stages, so each of the two waits has to outlast a delay.
    setup.install_window("ready-after 400 done-after 300");
    const auto run = probe(own_user_sid());
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(log.new_lines().empty());
    EXPECT_EQ(setup.received().fields["handshake"], "done");
}

TEST_F(Handshake, WindowThatExitsWithACodeFailsTheStart) {
    setup.install_window("exit 5");
    const auto t0 = std::chrono::steady_clock::now();
    const auto run = probe(own_user_sid());
    // Well below the ten-second limit, which shows that a nonzero exit code ends the wait early.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(run.exit_code, 1u);
    auto fields =
        failed_activation(localized_format("taskManager.uiExited", {arg("code", "0x00000005")}));
    EXPECT_EQ(fields["stage"], "wait for interface ready");
    EXPECT_EQ(fields["child"], "(running=false, exit_code=0x00000005)");
}

// The one ten-second case: an exit with 0 does not end the wait, so it runs into the limit.
TEST_F(Handshake, WindowThatExitsWithZeroTimesOut) {
    setup.install_window("exit 0");
    const auto t0 = std::chrono::steady_clock::now();
    const auto run = probe(own_user_sid());
    const auto took = std::chrono::steady_clock::now() - t0;
    // The test's own clock gets 100 ms of tolerance below ten seconds. The launcher's elapsed_ms,
    // checked at the end, gets none.
    EXPECT_GE(took, std::chrono::milliseconds(9900));
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(run.exit_code, 1u);
    auto fields = failed_activation(localized_text("taskManager.uiTimeout"));
    EXPECT_EQ(fields["stage"], "wait for interface ready");
    EXPECT_EQ(fields["child"], "(running=false, exit_code=0x00000000)");
    EXPECT_GE(std::stoull(fields["elapsed_ms"]), 10000u);
}

TEST_F(Handshake, ReadyWithoutDoneIsNoResponseAndTheWindowKeepsRunning) {
    setup.install_window("no-done");
    const auto t0 = std::chrono::steady_clock::now();
    const auto run = probe(own_user_sid());
    const auto took = std::chrono::steady_clock::now() - t0;
    // The lower bound shows that the launcher did wait for completion; the upper one stays under
    // the ten seconds allowed for ready.
    EXPECT_GE(took, std::chrono::milliseconds(1990));
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_EQ(run.exit_code, 1u);
    auto fields = failed_activation(localized_text("taskManager.uiNoResponse"));
    EXPECT_EQ(fields["stage"], "wait for interface completion");
    // 0x00000103 is 259, STILL_ACTIVE, which Windows reports as the exit code of a process that
    // has not ended.
    EXPECT_EQ(fields["child"], "(running=true, exit_code=0x00000103)");
    EXPECT_EQ(setup.received().fields["handshake"], "committed, no done");
}

TEST_F(Handshake, AnotherAccountStartsNothing) {
    setup.install_window();
    const auto run = probe("S-1-5-21-1-2-3-4");
    EXPECT_EQ(run.exit_code, 1u);
    auto fields = failed_activation(localized_text("taskManager.wrongAccount"));
    EXPECT_EQ(fields["stage"], "verify account");
    // The account is checked before a process is created, so there is no child to describe and
    // nothing was received.
    EXPECT_EQ(fields["child"], "(not created)");
    EXPECT_FALSE(setup.received().present);
}

TEST_F(Handshake, ProbeOfAMissingWindowCopyLogsOneLine) {
    const auto run = probe(own_user_sid());
    EXPECT_EQ(run.exit_code, 1u);
    const auto lines = log.new_lines();
    // Without an installed window the probe fails before any activation, so only its own line is
    // logged and failed_activation, which expects two, does not fit.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(without_stamp(lines[0]),
              "enable check failed: " + classify_error_text(error_message(ERROR_FILE_NOT_FOUND)));
}

// The window looks at "commit" just before it signals "ready": the launcher must not have
// signalled it yet.
TEST_F(Handshake, CommitComesOnlyAfterReady) {
    setup.install_window("ready-after 300");
    EXPECT_EQ(probe(own_user_sid()).exit_code, 0u);
    Received got = setup.received();
    EXPECT_EQ(got.fields["handshake"], "done");
    EXPECT_EQ(got.fields["commit_before_ready"], "no");
}

// Each event as the window finds it: a protected access list of SYSTEM, Administrators and the
// owner's synchronize, modify-state and query-state, and the medium no-write-up label.
TEST_F(Handshake, EventsCarryTheOwnersAccessList) {
    setup.install_window();
    const std::string owner = own_user_sid();
    EXPECT_EQ(probe(owner).exit_code, 0u);
    const std::string expected = sddl_security(L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100083;;;" +
                                               win::widen(owner) + L")S:(ML;;NW;;;ME)");
    Received got = setup.received();
    for (const char* suffix : {"ready", "commit", "done"}) {
        EXPECT_EQ(got.fields[std::string(suffix) + "_security"], expected) << suffix;
    }
}

// Whatever failed, the launcher leaves the window to end by itself.
TEST_F(Handshake, FailedActivationLeavesTheWindowRunning) {
    for (const char* behaviour : {"no-done linger 60000", "never-ready linger 60000"}) {
        SCOPED_TRACE(behaviour);
        setup.install_window(behaviour);
        const auto run = probe(own_user_sid());
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 1u);
        Received got = setup.received();
        ASSERT_TRUE(got.present);
        HANDLE window = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                      std::stoul(got.fields["pid"]));
        DWORD code = 0;
        EXPECT_TRUE(window && ::GetExitCodeProcess(window, &code) && code == STILL_ACTIVE &&
                    ::WaitForSingleObject(window, 0) == WAIT_TIMEOUT)
            << "the window ended with " << code;
        if (window) ::CloseHandle(window);
        setup.end_window();
    }
}
