/*
 * Decides from the recovery record and the live entry whether to finish, refuse or restore, and
 * acts through the callbacks in RestoreSteps. run_restore writes the phase both before and after
 * the registry change, so an interrupted run can be repeated. The entry is read again on each side
 * of that change, first to catch interference and then to confirm the result.
 */
#include "recover/restore_machine.h"

#include "core/i18n/catalog.h"

namespace kavri::recover {

using taskmgr::Journal;
using taskmgr::Observation;
using taskmgr::Phase;
using taskmgr::Value;

bool holds_value(const Observation& entry, const Value& value) {
    return entry.debugger.has_value() && *entry.debugger == value;
}

EntryVerdict judge_entry(const Observation& entry, const Journal& record) {
    // Tested first, so a filtered entry that equals a filtered `before` counts as back and not as
    // modified.
    if (entry == record.before) return EntryVerdict::AlreadyBack;
    if (entry.filtered || !holds_value(entry, record.replacement)) return EntryVerdict::Modified;
    return EntryVerdict::Replacement;
}

Result<void, Message> run_restore(const RestoreSteps& steps, const Value& launcher_value) {
    auto read = steps.read_record();
    if (!read) return err(std::move(read.error()));
    if (!read->has_value()) {
        // No record: nothing to restore from. Only tell the user when the launcher still answers.
        auto entry = steps.read_entry();
        if (!entry) return err(std::move(entry.error()));
        if (holds_value(*entry, launcher_value)) return err(localized_text("taskManager.launcherKept"));
        return success<Message>();
    }
    Journal record = std::move(**read);

    if (record.phase == Phase::Restored) {
        auto entry = steps.read_entry();
        if (!entry) return err(std::move(entry.error()));
        // Done before, unless something put the replacement back since.
        if (!holds_value(*entry, record.replacement)) return success<Message>();
    }

    auto entry = steps.read_entry();
    if (!entry) return err(std::move(entry.error()));
    switch (judge_entry(*entry, record)) {
        case EntryVerdict::AlreadyBack:
            // A run that stopped between the registry change and its last record write ends up
            // here the next time.
            record.phase = Phase::Restored;
            return steps.write_record(record);
        case EntryVerdict::Modified:
            return err(localized_text("taskManager.modified"));
        case EntryVerdict::Replacement:
            break;
    }

    // From here a failure leaves the record in "restoring"; the next run takes up from it.
    record.phase = Phase::Restoring;
    if (auto written = steps.write_record(record); !written) return written;

    // Another program may have changed the entry while the record was being written; only the
    // state that was judged may be overwritten.
    auto again = steps.read_entry();
    if (!again) return err(std::move(again.error()));
    if (!(*again == *entry)) return err(localized_text("taskManager.changedBeforeRestore"));

    if (auto changed = steps.change_debugger(record.before.debugger); !changed) return changed;

    // A successful change call is not taken as proof: the entry must read back as `before` before
    // the record may say restored.
    auto after = steps.read_entry();
    if (!after) return err(std::move(after.error()));
    if (!(*after == record.before)) return err(localized_text("taskManager.verifyFailed"));

    record.phase = Phase::Restored;
    return steps.write_record(record);
}

}  // namespace kavri::recover
