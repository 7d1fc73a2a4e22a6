// The recovery program's modes as a user or an uninstaller starts them: exit codes, the alerts
// they show, and the IFEO entry left as it was where nothing may change.
#include <gtest/gtest.h>

#include "service/taskmgr/journal.h"
#include "tests/restore/recover_fixture.h"
#include "tests/support/alerts.h"

namespace kavri::test {
namespace {

using taskmgr::Observation;
using taskmgr::Value;

class RecoverProgram : public ::testing::Test {
protected:
    PrivilegedFolder folder;
    TaskmgrKeyGuard key;
};

TEST_F(RecoverProgram, UnknownCommandLinesGive87WithoutAlert) {
    key.set_debugger(launcher_value());
    const std::vector<std::vector<std::wstring>> lines = {
        {L"--Restore"},       {L"--restore=1"},          {L"--restore", L"x"},
        {L""},                {L"--uninstall-check", L"--restore"}, {L"--uninstall"},
        {L"/restore"}};
    for (const auto& args : lines) {
        auto r = run_with_alerts(shipped_recover(), args);
        EXPECT_EQ(r.run.exit_code, 87u) << (args.empty() ? "" : std::string(args[0].begin(), args[0].end()));
        EXPECT_TRUE(r.alerts.empty());
    }
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
}

struct Mismatch {
    const char* name;
    std::optional<Value> debugger;
};
void PrintTo(const Mismatch& m, std::ostream* os) { *os << m.name; }

class UninstallCheckMismatch : public RecoverProgram,
                               public ::testing::WithParamInterface<Mismatch> {};

TEST_P(UninstallCheckMismatch, ChangesNothingAndSucceeds) {
    key.set_debugger(GetParam().debugger);
    auto before = key.observe();
    if (before.debugger != GetParam().debugger)
        GTEST_SKIP() << "this registry does not keep the value as written";
    auto r = run_with_alerts(shipped_recover(), {L"--uninstall-check"});
    EXPECT_EQ(r.run.exit_code, 0u);
    EXPECT_TRUE(r.alerts.empty()) << (r.alerts.empty() ? "" : r.alerts[0]);
    EXPECT_EQ(key.observe(), before);
}

Value one_byte_off() {
    Value v = launcher_value();
    v.bytes[2] ^= 1;
    return v;
}
Value expand_sz() {
    Value v = launcher_value();
    v.kind = REG_EXPAND_SZ;
    return v;
}

INSTANTIATE_TEST_SUITE_P(Entries, UninstallCheckMismatch,
                         ::testing::Values(Mismatch{"NoDebugger", std::nullopt},
                                           Mismatch{"OneByteOff", one_byte_off()},
                                           Mismatch{"ExpandSz", expand_sz()}),
                         [](const auto& info) { return std::string(info.param.name); });

// A match goes on to the restore: the shipped program then meets the folder that Wine reports
// as owned by the test user, and refuses it. The filter flag is not consulted.
TEST_F(RecoverProgram, UninstallCheckWithMatchRestoresEvenWhenFiltered) {
    key.set_debugger(launcher_value());
    key.set_use_filter();
    auto r = run_with_alerts(shipped_recover(), {L"--uninstall-check"});
    EXPECT_EQ(r.run.exit_code, 1u);
    EXPECT_EQ(r.alerts, std::vector<std::string>{en_text("service.unsafePath")});
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), true}));
}

TEST_F(RecoverProgram, UninstallCheckWithMatchRestoresTheEntry) {
    folder.write(L"taskmgr-recovery.json",
                 record_json(product_record(taskmgr::Phase::Active, ui_copy_name('e'))));
    key.set_debugger(launcher_value());
    auto r = run_with_alerts(trusted_recover(), {L"--uninstall-check"});
    EXPECT_EQ(r.run.exit_code, 0u);
    EXPECT_TRUE(r.alerts.empty()) << (r.alerts.empty() ? "" : r.alerts[0]);
    EXPECT_EQ(key.observe(), Observation{});
    auto text = folder.read(L"taskmgr-recovery.json");
    ASSERT_TRUE(text);
    auto record = taskmgr::parse_journal(*text);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->phase, taskmgr::Phase::Restored);
}

// Not elevated, a match elevates with "--restore", not "--uninstall-check": the instance that
// "runas" gives back (still not elevated here) refuses instead of checking and elevating again.
TEST_F(RecoverProgram, LimitedUninstallCheckWithMatchElevatesToRestore) {
    key.set_debugger(launcher_value());
    RunOptions options;
    options.timeout_ms = 120000;  // bounds a hang only
    auto r = run_with_alerts(trusted_recover(), {L"--uninstall-check"}, options,
                             TokenKind::Limited);
    ASSERT_TRUE(r.run.started) << r.run.start_error;
    EXPECT_FALSE(r.run.timed_out);
    EXPECT_EQ(r.run.exit_code, 1u);
    EXPECT_EQ(r.alerts, (std::vector<std::string>{en_text("taskManager.restoreNeedsAdmin"),
                                                  en_text("taskManager.helperFailed")}));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
}

// Without arguments the program starts itself again through "runas", even when elevated. The
// elevated instance fails and shows its own alert; then the first one shows helperFailed.
TEST_F(RecoverProgram, NoArgumentShowsTheElevatedFailureThenHelperFailed) {
    key.set_debugger(launcher_value());
    auto r = run_with_alerts(shipped_recover(), {});
    EXPECT_EQ(r.run.exit_code, 1u);
    EXPECT_EQ(r.alerts, (std::vector<std::string>{en_text("service.unsafePath"),
                                                  en_text("taskManager.helperFailed")}));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
}

TEST_F(RecoverProgram, FreshFailureRecordReplacesHelperFailed) {
    key.set_debugger(launcher_value());
    folder.write(L"taskmgr-error.json",
                 "{\"step\": \"restore\", \"message\": \"maintenance failed\", \"reason\": \"x\"}");
    // Written now, within 2 s before the launch that follows.
    auto r = run_with_alerts(shipped_recover(), {});
    EXPECT_EQ(r.run.exit_code, 1u);
    EXPECT_EQ(r.alerts, (std::vector<std::string>{en_text("service.unsafePath"),
                                                  "maintenance failed"}));
}

// A standard user's run: "runas" gives back an instance that is still not elevated. It refuses
// with restoreNeedsAdmin and starts nothing more, so the run ends with two alerts.
TEST_F(RecoverProgram, LimitedRunStartsOneInstanceThatRefuses) {
    key.set_debugger(launcher_value());
    RunOptions options;
    options.timeout_ms = 120000;  // bounds a hang only
    auto r = run_with_alerts(trusted_recover(), {}, options, TokenKind::Limited);
    ASSERT_TRUE(r.run.started) << r.run.start_error;
    EXPECT_FALSE(r.run.timed_out);
    EXPECT_EQ(r.run.exit_code, 1u);
    EXPECT_EQ(r.alerts, (std::vector<std::string>{en_text("taskManager.restoreNeedsAdmin"),
                                                  en_text("taskManager.helperFailed")}));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
}

TEST_F(RecoverProgram, LimitedRestoreRefusesWithoutStartingAnother) {
    key.set_debugger(launcher_value());
    auto r = run_with_alerts(trusted_recover(), {L"--restore"}, {}, TokenKind::Limited);
    ASSERT_TRUE(r.run.started) << r.run.start_error;
    EXPECT_EQ(r.run.exit_code, 1u);
    EXPECT_EQ(r.alerts, std::vector<std::string>{en_text("taskManager.restoreNeedsAdmin")});
}

}  // namespace
}  // namespace kavri::test
