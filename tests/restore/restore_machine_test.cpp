// The restore's state machine over a simulated record and entry: each row of the phase table,
// the failures after "restoring" is written, and a second run that takes up from them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/i18n/catalog.h"
#include "recover/restore_machine.h"

namespace kavri::recover {
namespace {

using taskmgr::Journal;
using taskmgr::Observation;
using taskmgr::Phase;
using taskmgr::Value;

const Value kLauncher{1, {'"', 0, 'L', 0, '"', 0, 0, 0}};
const Value kOther{1, {'x', 0, 0, 0}};

Journal record_in(Phase phase) {
    Journal j;
    j.owner = "S-1-5-21-0-0-0-1000";
    j.image = "kavri-taskmgr-ui-00000000-0000-0000-0000-000000000000.exe";
    j.replacement = kLauncher;
    j.phase = phase;
    return j;
}

// The record file and the registry entry, as the restore sees and changes them.
struct World {
    std::optional<Journal> record;
    std::optional<Message> record_error;
    Observation entry;
    std::vector<Phase> written;
    int entry_reads = 0;
    int entry_changes = 0;
    // Faults to play: another program writes between the check and the change; the write of a
    // phase fails; the change fails; the change reports success and does nothing.
    std::optional<Observation> meddle_after_restoring;
    std::optional<Phase> fail_write_of;
    bool change_fails = false;
    bool change_ignored = false;

    RestoreSteps steps() {
        RestoreSteps s;
        s.read_record = [this]() -> Result<std::optional<Journal>, Message> {
            if (record_error) return err(*record_error);
            return record;
        };
        s.read_entry = [this]() -> Result<Observation, Message> {
            ++entry_reads;
            return entry;
        };
        s.write_record = [this](const Journal& j) -> Result<void, Message> {
            if (fail_write_of == j.phase) return err(Message("disk full"));
            written.push_back(j.phase);
            record = j;
            if (j.phase == Phase::Restoring && meddle_after_restoring) entry = *meddle_after_restoring;
            return success<Message>();
        };
        s.change_debugger = [this](const std::optional<Value>& v) -> Result<void, Message> {
            if (change_fails) return err(Message("registry refused"));
            ++entry_changes;
            if (!change_ignored) entry.debugger = v;
            return success<Message>();
        };
        return s;
    }

    Result<void, Message> run() { return run_restore(steps(), kLauncher); }
};

std::string outcome(const Result<void, Message>& r) { return r ? std::string() : r.error(); }

struct Row {
    const char* name;
    std::optional<Phase> phase;  // none: no record
    Observation entry;
    std::string key;  // empty: success
    std::vector<Phase> written;
    std::optional<Value> entry_after;
    bool filtered_after;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class PhaseTable : public ::testing::TestWithParam<Row> {};

TEST_P(PhaseTable, MovesRecordAndEntryAsTheTableSays) {
    const Row& row = GetParam();
    World w;
    if (row.phase) w.record = record_in(*row.phase);
    w.entry = row.entry;
    Result<void, Message> r = w.run();
    EXPECT_EQ(outcome(r), row.key.empty() ? "" : localized_text(row.key));
    EXPECT_EQ(w.written, row.written);
    EXPECT_EQ(w.entry.debugger, row.entry_after);
    EXPECT_EQ(w.entry.filtered, row.filtered_after);
    if (!row.phase) {
        EXPECT_FALSE(w.record.has_value()) << "no record may be created";
    }
}

const Observation kEmpty{};
const Observation kReplacement{kLauncher, false};
const Observation kReplacementFiltered{kLauncher, true};
const Observation kEmptyFiltered{std::nullopt, true};
const Observation kForeign{kOther, false};

INSTANTIATE_TEST_SUITE_P(
    Rows, PhaseTable,
    ::testing::Values(
        Row{"NoRecordLauncherKept", std::nullopt, kReplacement, "taskManager.launcherKept", {},
            kLauncher, false},
        Row{"NoRecordOtherEntry", std::nullopt, kForeign, "", {}, kOther, false},
        Row{"NoRecordNoEntry", std::nullopt, kEmpty, "", {}, std::nullopt, false},
        Row{"RestoredNoDebugger", Phase::Restored, kEmpty, "", {}, std::nullopt, false},
        Row{"RestoredForeignValue", Phase::Restored, kForeign, "", {}, kOther, false},
        Row{"RestoredReplacementBack", Phase::Restored, kReplacement, "",
            {Phase::Restoring, Phase::Restored}, std::nullopt, false},
        Row{"ActiveAlreadyBack", Phase::Active, kEmpty, "", {Phase::Restored}, std::nullopt,
            false},
        Row{"ActiveForeignValue", Phase::Active, kForeign, "taskManager.modified", {}, kOther,
            false},
        Row{"ActiveReplacementFiltered", Phase::Active, kReplacementFiltered,
            "taskManager.modified", {}, kLauncher, true},
        Row{"ActiveEmptyFiltered", Phase::Active, kEmptyFiltered, "taskManager.modified", {},
            std::nullopt, true},
        Row{"ActiveReplacement", Phase::Active, kReplacement, "",
            {Phase::Restoring, Phase::Restored}, std::nullopt, false},
        Row{"PreparedReplacement", Phase::Prepared, kReplacement, "",
            {Phase::Restoring, Phase::Restored}, std::nullopt, false},
        Row{"RestoringReplacement", Phase::Restoring, kReplacement, "",
            {Phase::Restoring, Phase::Restored}, std::nullopt, false},
        Row{"RestoringAlreadyBack", Phase::Restoring, kEmpty, "", {Phase::Restored},
            std::nullopt, false},
        Row{"RestoringForeign", Phase::Restoring, kForeign, "taskManager.modified", {}, kOther,
            false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestoreMachine, UnreadableRecordStopsBeforeTheRegistry) {
    World w;
    w.record_error = "record refused";
    w.entry = kReplacement;
    EXPECT_EQ(outcome(w.run()), "record refused");
    EXPECT_EQ(w.entry_reads, 0);
    EXPECT_TRUE(w.written.empty());
}

TEST(RestoreMachine, EntryChangedAfterRestoringIsNotOverwritten) {
    World w;
    w.record = record_in(Phase::Active);
    w.entry = kReplacement;
    w.meddle_after_restoring = kForeign;
    EXPECT_EQ(outcome(w.run()), localized_text("taskManager.changedBeforeRestore"));
    EXPECT_EQ(w.entry_changes, 0);
    EXPECT_EQ(w.record->phase, Phase::Restoring);
    EXPECT_EQ(w.entry, kForeign);
    // The next run finds the record in "restoring" and a foreign entry: it refuses again.
    w.meddle_after_restoring.reset();
    EXPECT_EQ(outcome(w.run()), localized_text("taskManager.modified"));
    EXPECT_EQ(w.record->phase, Phase::Restoring);
}

TEST(RestoreMachine, FailedPhaseWriteChangesNothing) {
    World w;
    w.record = record_in(Phase::Active);
    w.entry = kReplacement;
    w.fail_write_of = Phase::Restoring;
    EXPECT_EQ(outcome(w.run()), "disk full");
    EXPECT_EQ(w.entry_changes, 0);
    EXPECT_EQ(w.record->phase, Phase::Active);
}

TEST(RestoreMachine, FailedChangeLeavesRestoringAndARerunFinishes) {
    World w;
    w.record = record_in(Phase::Active);
    w.entry = kReplacement;
    w.change_fails = true;
    EXPECT_EQ(outcome(w.run()), "registry refused");
    EXPECT_EQ(w.record->phase, Phase::Restoring);
    EXPECT_EQ(w.entry, kReplacement);

    w.change_fails = false;
    w.written.clear();
    EXPECT_EQ(outcome(w.run()), "");
    EXPECT_EQ(w.written, (std::vector<Phase>{Phase::Restoring, Phase::Restored}));
    EXPECT_EQ(w.entry, kEmpty);
}

TEST(RestoreMachine, ChangeWithoutEffectFailsVerification) {
    World w;
    w.record = record_in(Phase::Active);
    w.entry = kReplacement;
    w.change_ignored = true;
    EXPECT_EQ(outcome(w.run()), localized_text("taskManager.verifyFailed"));
    EXPECT_EQ(w.record->phase, Phase::Restoring);
}

TEST(RestoreMachine, FailedFinalWriteLeavesRestoringAndARerunOnlyWritesThePhase) {
    World w;
    w.record = record_in(Phase::Active);
    w.entry = kReplacement;
    w.fail_write_of = Phase::Restored;
    EXPECT_EQ(outcome(w.run()), "disk full");
    EXPECT_EQ(w.record->phase, Phase::Restoring);
    EXPECT_EQ(w.entry, kEmpty);

    w.fail_write_of.reset();
    w.written.clear();
    int changes = w.entry_changes;
    EXPECT_EQ(outcome(w.run()), "");
    EXPECT_EQ(w.written, std::vector<Phase>{Phase::Restored});
    EXPECT_EQ(w.entry_changes, changes);
}

TEST(RestoreMachine, ValueComparisonTakesKindLengthAndBytes) {
    Value without_nul{1, {'"', 0, 'L', 0, '"', 0}};
    Value expand_sz{2, kLauncher.bytes};
    EXPECT_TRUE(holds_value(kReplacement, kLauncher));
    EXPECT_TRUE(holds_value(kReplacementFiltered, kLauncher));
    EXPECT_FALSE(holds_value(Observation{without_nul, false}, kLauncher));
    EXPECT_FALSE(holds_value(Observation{expand_sz, false}, kLauncher));
    EXPECT_FALSE(holds_value(kEmpty, kLauncher));
}

}  // namespace
}  // namespace kavri::recover
