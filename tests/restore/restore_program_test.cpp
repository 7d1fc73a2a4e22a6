// The elevated restore end to end: the recovery program (test build, which trusts the test
// account) run with "--restore" on the real taskmgr.exe IFEO key and privileged folder.
#include <gtest/gtest.h>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "service/taskmgr/journal.h"
#include "tests/restore/recover_fixture.h"
#include "tests/support/alerts.h"

namespace kavri::test {
namespace {

using taskmgr::Observation;
using taskmgr::Phase;
using taskmgr::Value;

const std::wstring kRecord = L"taskmgr-recovery.json";

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class RestoreRun : public ::testing::Test {
protected:
    PrivilegedFolder folder;
    TaskmgrKeyGuard key;
    const std::string image = ui_copy_name('a');
    // Copies the restore may delete, and names it must leave alone.
    const std::vector<std::string> stale = {ui_copy_name('b'), ui_copy_name('F'),
                                            "kavri-taskmgr-ui-0123456789ABCDEF-abcdef-0123456789ab.exe"};
    const std::vector<std::string> foreign = {
        "Kavri-taskmgr-ui-" + std::string(36, 'c') + ".exe",
        "kavri-taskmgr-ui-" + std::string(36, 'c') + ".EXE",
        "kavri-taskmgr-ui-" + std::string(35, 'c') + ".exe",
        "kavri-taskmgr-ui-" + std::string(37, 'c') + ".exe",
        "kavri-taskmgr-ui-" + std::string(35, 'c') + "g.exe",
        "notes.txt"};

    void put_record(Phase phase) { folder.write(kRecord, record_json(product_record(phase, image))); }
    void put_copies() {
        folder.write(wide(image), "copy");
        for (const auto& n : stale) folder.write(wide(n), "copy");
        for (const auto& n : foreign) folder.write(wide(n), "other");
    }
    std::optional<Phase> phase_on_disk() {
        auto text = folder.read(kRecord);
        if (!text) return std::nullopt;
        auto j = taskmgr::parse_journal(*text);
        return j ? std::optional<Phase>(j->phase) : std::nullopt;
    }
    AlertRun restore() { return run_with_alerts(trusted_recover(), {L"--restore"}); }
    void expect_alert(const AlertRun& r, const std::string& text) {
        EXPECT_EQ(r.run.exit_code, 1u);
        EXPECT_EQ(r.alerts, std::vector<std::string>{text});
    }
    void expect_no_alert(const AlertRun& r) {
        EXPECT_EQ(r.run.exit_code, 0u);
        EXPECT_TRUE(r.alerts.empty()) << (r.alerts.empty() ? "" : r.alerts[0]);
    }
    void expect_copies(bool stale_present, bool image_present) {
        EXPECT_EQ(folder.exists(wide(image)), image_present);
        for (const auto& n : stale) EXPECT_EQ(folder.exists(wide(n)), stale_present) << n;
        for (const auto& n : foreign) EXPECT_TRUE(folder.exists(wide(n))) << n;
    }
};

const Observation kEmpty{};

TEST_F(RestoreRun, ActiveReplacementIsDeletedAndEveryCopyRemoved) {
    put_record(Phase::Active);
    put_copies();
    key.set_debugger(launcher_value());
    auto r = restore();
    expect_no_alert(r);
    EXPECT_EQ(key.observe(), kEmpty);
    EXPECT_EQ(phase_on_disk(), Phase::Restored);
    expect_copies(false, false);
    EXPECT_TRUE(folder.exists(L"install.lock"));
}

TEST_F(RestoreRun, PreparedReplacementIsRestoredToo) {
    put_record(Phase::Prepared);
    key.set_debugger(launcher_value());
    expect_no_alert(restore());
    EXPECT_EQ(key.observe(), kEmpty);
    EXPECT_EQ(phase_on_disk(), Phase::Restored);
}

TEST_F(RestoreRun, NoRecordWithLauncherValueKeepsEverything) {
    put_copies();
    key.set_debugger(launcher_value());
    expect_alert(restore(), en_text("taskManager.launcherKept"));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
    EXPECT_FALSE(folder.exists(kRecord));
    expect_copies(true, true);
}

TEST_F(RestoreRun, NoRecordWithoutLauncherValueRemovesEveryCopy) {
    put_copies();
    key.set_debugger(std::nullopt);
    expect_no_alert(restore());
    EXPECT_FALSE(folder.exists(kRecord));
    expect_copies(false, false);
}

TEST_F(RestoreRun, RestoredRecordWithoutDebuggerIsLeftAsItIs) {
    put_record(Phase::Restored);
    auto before = folder.read(kRecord);
    key.set_debugger(std::nullopt);
    expect_no_alert(restore());
    EXPECT_EQ(folder.read(kRecord), before);
    EXPECT_EQ(key.observe(), kEmpty);
}

TEST_F(RestoreRun, RestoredRecordWithTheReplacementBackRestoresAgain) {
    put_record(Phase::Restored);
    key.set_debugger(launcher_value());
    expect_no_alert(restore());
    EXPECT_EQ(key.observe(), kEmpty);
    EXPECT_EQ(phase_on_disk(), Phase::Restored);
}

TEST_F(RestoreRun, ActiveWithEntryAlreadyBackOnlyWritesThePhase) {
    put_record(Phase::Active);
    put_copies();
    key.set_debugger(std::nullopt);
    expect_no_alert(restore());
    EXPECT_EQ(key.observe(), kEmpty);
    EXPECT_EQ(phase_on_disk(), Phase::Restored);
    expect_copies(false, false);
}

TEST_F(RestoreRun, ForeignDebuggerIsNotOverwritten) {
    put_record(Phase::Active);
    put_copies();
    auto before = folder.read(kRecord);
    Value foreign{1, {'x', 0, 0, 0}};
    key.set_debugger(foreign);
    expect_alert(restore(), en_text("taskManager.modified"));
    EXPECT_EQ(key.observe(), (Observation{foreign, false}));
    EXPECT_EQ(folder.read(kRecord), before);
    expect_copies(true, true);
}

TEST_F(RestoreRun, FilteredEntryCountsAsModified) {
    put_record(Phase::Active);
    key.set_debugger(launcher_value());
    key.set_use_filter();
    expect_alert(restore(), en_text("taskManager.modified"));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), true}));
    EXPECT_EQ(phase_on_disk(), Phase::Active);
}

TEST_F(RestoreRun, SubkeyCountsAsModified) {
    put_record(Phase::Active);
    key.set_debugger(launcher_value());
    key.add_subkey();
    expect_alert(restore(), en_text("taskManager.modified"));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), true}));
    EXPECT_EQ(phase_on_disk(), Phase::Active);
}

TEST_F(RestoreRun, RefusedChangeLeavesRestoringAndARerunFinishes) {
    put_record(Phase::Active);
    put_copies();
    key.set_debugger(launcher_value());
    key.deny_writes(true);
    auto r = restore();
    EXPECT_EQ(r.run.exit_code, 1u);
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_NE(r.alerts[0].find("RegOpenKeyExW"), std::string::npos) << r.alerts[0];
    EXPECT_EQ(phase_on_disk(), Phase::Restoring);
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
    expect_copies(true, true);  // no copy is removed after a failure

    key.deny_writes(false);
    expect_no_alert(restore());
    EXPECT_EQ(key.observe(), kEmpty);
    EXPECT_EQ(phase_on_disk(), Phase::Restored);
    expect_copies(false, false);
}

TEST_F(RestoreRun, RestoringRecordWithEntryBackOnlyWritesThePhase) {
    put_record(Phase::Restoring);
    key.set_debugger(std::nullopt);
    expect_no_alert(restore());
    EXPECT_EQ(phase_on_disk(), Phase::Restored);
}

TEST_F(RestoreRun, LockHeldByAnotherProcessStopsBeforeAnything) {
    put_record(Phase::Active);
    put_copies();
    key.set_debugger(launcher_value());
    folder.write(L"install.lock", "");
    HANDLE held = ::CreateFileW(in_privileged(L"install.lock").c_str(), GENERIC_WRITE, 0, nullptr,
                                OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto r = restore();
    ::CloseHandle(held);
    expect_alert(r, io_error_text(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
    EXPECT_EQ(phase_on_disk(), Phase::Active);
    expect_copies(true, true);
}

TEST_F(RestoreRun, UnreadableRecordStopsTheRestore) {
    folder.write(kRecord, "{\"version\": 1,");
    put_copies();
    key.set_debugger(launcher_value());
    expect_alert(restore(), en_text("taskManager.recordCorrupt"));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
    expect_copies(true, true);
}

TEST_F(RestoreRun, SelfTestLeftoverThatCannotBeCleanedStopsTheRestore) {
    put_record(Phase::Active);
    put_copies();
    key.set_debugger(launcher_value());
    folder.write(L"taskmgr-probe.txt", "not a probe name");
    const std::string expected = fill_placeholders(
        en_text("taskManager.probeLeftoverFailed"),
        {arg("error", en_text("taskManager.probeRecordInvalid"))});
    expect_alert(restore(), expected);
    EXPECT_TRUE(folder.exists(L"taskmgr-probe.txt"));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
    EXPECT_EQ(phase_on_disk(), Phase::Active);
    expect_copies(true, true);
}

TEST_F(RestoreRun, RecordForAnotherFolderIsRefused) {
    auto j = product_record(Phase::Active, image);
    j.replacement = taskmgr::Value{1, {'"', 0, 'x', 0, '"', 0, 0, 0}};
    folder.write(kRecord, record_json(j));
    key.set_debugger(launcher_value());
    expect_alert(restore(), en_text("taskManager.recordMismatch"));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
}

TEST_F(RestoreRun, MissingFolderWithLauncherValueSaysEverythingIsMissing) {
    if (!folder.remove_if_empty()) GTEST_SKIP() << "the privileged folder holds other files";
    key.set_debugger(launcher_value());
    expect_alert(restore(), en_text("taskManager.everythingMissing"));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
    key.set_debugger(std::nullopt);
    expect_no_alert(restore());
    EXPECT_EQ(::GetFileAttributesW(privileged().c_str()), INVALID_FILE_ATTRIBUTES)
        << "nothing is created";
}

TEST_F(RestoreRun, NotElevatedIsRefusedBeforeAnythingIsRead) {
    put_record(Phase::Active);
    key.set_debugger(launcher_value());
    auto r = run_with_alerts(trusted_recover(), {L"--restore"}, {}, TokenKind::Limited);
    ASSERT_TRUE(r.run.started) << r.run.start_error;
    expect_alert(r, en_text("taskManager.restoreNeedsAdmin"));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
    EXPECT_EQ(phase_on_disk(), Phase::Active);
    EXPECT_FALSE(folder.exists(L"install.lock"));
}

// The shipped program trusts no test account: under Wine every file reports the test user as
// its owner, so the inspection of the Program Files folder refuses the restore.
TEST_F(RestoreRun, ShippedProgramRefusesTheUnsafeFolder) {
    put_record(Phase::Active);
    key.set_debugger(launcher_value());
    expect_alert(run_with_alerts(shipped_recover(), {L"--restore"}),
                 en_text("service.unsafePath"));
    EXPECT_EQ(key.observe(), (Observation{launcher_value(), false}));
    EXPECT_EQ(phase_on_disk(), Phase::Active);
}

}  // namespace
}  // namespace kavri::test
