#include <gtest/gtest.h>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "tests/entry/entry_support.h"
#include "tests/support/limited_token.h"
#include "tests/support/programs.h"

using namespace kavri;
using namespace kavri::test;

namespace {

// The fixed start of the fallback line; the classified reason follows it.
constexpr char kFallback[] = "Kavri launch failed; opening Windows Task Manager: ";

// The test build copied into the privileged folder, as the IFEO entry would start it; Windows
// appends the Task Manager command line, which it ignores.
class TaskManagerEntry : public ::testing::Test {
protected:
    void SetUp() override { setup.install_launcher(trusted_bin_dir() + L"\\kavri-taskmgr-launcher.exe"); }
    LimitedRun start() {
        return run_limited(setup.launcher_path(),
                           {L"--task-manager", L"C:\\windows\\system32\\taskmgr.exe", L"/7"});
    }
    // Needs exactly one line since the fixture was made, so it suits tests with a single launcher
    // run. The assertion guards lines[0]; when it fails it leaves this helper only, and the
    // calling test goes on.
    void expect_fallback(const std::string& message) {
        const auto lines = log.new_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(without_stamp(lines[0]), kFallback + classify_error_text(message));
    }

    PrivilegedSetup setup;
    LogWatch log;
};

}  // namespace

TEST_F(TaskManagerEntry, ActiveRecordShowsTheWindowAndLogsNothing) {
    setup.install_window();
    setup.write_record("active", own_user_sid());
    const auto run = start();
    ASSERT_TRUE(run.started) << run.start_error;
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(log.new_lines().empty());

    const Received got = setup.received();
    // Asserted before the arguments are indexed. The argument at index 1 is the handshake's GUID,
    // made anew for a run, so it has no value to compare with.
    ASSERT_EQ(got.args.size(), 5u);
    EXPECT_EQ(got.args[0], "--kavri-taskmgr-entry");
    // The window is told the launcher's pid together with its creation time; the pair still
    // identifies the process if Windows reuses the pid.
    EXPECT_EQ(got.args[2], std::to_string(run.pid));
    EXPECT_EQ(got.args[3], std::to_string(run.creation_time));
    EXPECT_EQ(got.args[4], "show");
    EXPECT_EQ(got.fields.at("handshake"), "done");
    EXPECT_EQ(got.fields.at("elevated"), "0");
}

TEST_F(TaskManagerEntry, NoRecordOpensTheNativeTaskManager) {
    setup.install_window();
    // The record has a fixed name in a shared folder, so one left by an interrupted run could
    // still be there.
    setup.remove_record();
    EXPECT_EQ(start().exit_code, 0u);
    expect_fallback(localized_text("taskManager.recordMissing"));
    EXPECT_FALSE(setup.received().present);
}

TEST_F(TaskManagerEntry, RecordNotActiveOpensTheNativeTaskManager) {
    setup.install_window();
    for (const char* phase : {"prepared", "restoring", "restored"}) {
        // Each phase needs its own starting point: the fixture's log would show one, two and then
        // three lines, which expect_fallback does not accept.
        LogWatch phase_log;
        setup.write_record(phase, own_user_sid());
        EXPECT_EQ(start().exit_code, 0u) << phase;
        const auto lines = phase_log.new_lines();
        ASSERT_EQ(lines.size(), 1u) << phase;
        EXPECT_EQ(without_stamp(lines[0]),
                  kFallback + classify_error_text(localized_text("taskManager.notActive")));
    }
    // One check covers the three phases, because the window is installed only once and a report
    // from any of them would still be there.
    EXPECT_FALSE(setup.received().present);
}

TEST_F(TaskManagerEntry, CorruptRecordOpensTheNativeTaskManager) {
    setup.install_window();
    // The record is well-formed JSON, but its owner is the SID of the local system account instead
    // of this user's, and the launcher reports that as an invalid parameter.
    setup.write_record("active", "S-1-5-18");
    EXPECT_EQ(start().exit_code, 0u);
    expect_fallback(error_message(ERROR_INVALID_PARAMETER));
}

TEST_F(TaskManagerEntry, MissingWindowCopyOpensTheNativeTaskManager) {
    // The record names an image that was never copied, so the failure comes from the missing file
    // and not from the record.
    setup.write_record("active", own_user_sid());
    EXPECT_EQ(start().exit_code, 0u);
    expect_fallback(error_message(ERROR_FILE_NOT_FOUND));
}

TEST_F(TaskManagerEntry, FailedActivationLogsTwoLines) {
    setup.install_window("exit 7");
    setup.write_record("active", own_user_sid());
    EXPECT_EQ(start().exit_code, 0u);
    const auto lines = log.new_lines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string message = localized_format("taskManager.uiExited", {arg("code", "0x00000007")});
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. The prefix ends at "elapsed_ms=" because the time differs from run to run.
    EXPECT_EQ(without_stamp(lines[0]).rfind("interface activation failed: stage=wait for interface "
                                            "ready; reason=" + classify_error_text(message) +
                                            "; probe=false; launcher_elevated=false; "
                                            "child=(running=false, exit_code=0x00000007); elapsed_ms=",
                                            0),
              0u)
        << lines[0];
    EXPECT_EQ(without_stamp(lines[1]), kFallback + classify_error_text(message));
}

// The shipped build trusts only Administrators, SYSTEM and TrustedInstaller; under Wine the
// folder belongs to the user, so the shipped launcher always falls back.
TEST_F(TaskManagerEntry, ShippedBuildRefusesTheFolderAndFallsBack) {
    setup.install_window();
    setup.write_record("active", own_user_sid());
    // Started from its own directory, yet it examines the same privileged folder, where the window
    // and the record are in order. Only the folder's owner is left to refuse.
    const auto run = run_limited(bin_path(L"kavri-taskmgr-launcher.exe"), {L"--task-manager"});
    EXPECT_EQ(run.exit_code, 0u);
    expect_fallback(error_message(0x20000001));
    EXPECT_FALSE(setup.received().present);
}

// The window tries to rename the privileged folder and to delete its own copy while the launcher
// waits for it: both are held by the inspections, so both fail with a sharing violation.
TEST_F(TaskManagerEntry, FolderAndWindowCopyAreHeldDuringTheActivation) {
    setup.install_window("try-moves");
    setup.write_record("active", own_user_sid());
    EXPECT_EQ(start().exit_code, 0u);
    EXPECT_TRUE(log.new_lines().empty());
    // Not const, so that a missing name reads as an empty text and fails its comparison instead of
    // throwing.
    Received got = setup.received();
    EXPECT_EQ(got.fields["handshake"], "done");
    EXPECT_EQ(got.fields["folder_move_error"], std::to_string(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(got.fields["copy_delete_error"], std::to_string(ERROR_SHARING_VIOLATION));
}

// The reasons that the fallback line carries, written out: a missing or inactive record is no
// Windows error in either language; a missing window copy is Windows' "file not found".
TEST_F(TaskManagerEntry, FallbackReasonsInBothLanguages) {
    struct Case {
        const char* phase;  // nullptr: no record
        bool window;
        const char* reason;
    };
    const Case cases[] = {
        {nullptr, true, "operation failed"},
        {"prepared", true, "operation failed"},
        {"restoring", true, "operation failed"},
        {"restored", true, "operation failed"},
        {"active", false, "not found (os error 2)"},
    };
    for (const std::wstring locale : {L"en-US", L"zh-CN"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.phase ? c.phase : "no record") + (c.window ? "" : ", no copy") +
                         ", " + std::string(locale.begin(), locale.end()));
            if (c.window) setup.install_window();
            else setup.remove_window();
            if (c.phase) setup.write_record(c.phase, own_user_sid());
            else setup.remove_record();
            LogWatch row_log;
            RunOptions options;
            options.env = {L"KAVRI_LOCALE=" + locale};
            EXPECT_EQ(run_program_limited(setup.launcher_path(), {L"--task-manager"}, options).exit_code,
                      0u);
            const auto lines = row_log.new_lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(without_stamp(lines[0]), kFallback + std::string(c.reason));
        }
    }
    EXPECT_FALSE(setup.received().present);
}
