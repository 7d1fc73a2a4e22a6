#pragma once
// The restore's decisions over the recovery record and the live IFEO entry, apart from the
// registry and file calls that feed them.
#include <functional>
#include <optional>

#include "core/message.h"
#include "core/result.h"
#include "service/taskmgr/journal.h"

namespace kavri::recover {

// The entry's "Debugger" is present and equal to the value (kind, length and bytes).
bool holds_value(const taskmgr::Observation& entry, const taskmgr::Value& value);

enum class EntryVerdict {
    AlreadyBack,  // equal to the record's `before`: only the phase is left to write
    Modified,     // another program changed it: nothing may be written
    Replacement,  // exactly the replacement, unfiltered: restore it
};
EntryVerdict judge_entry(const taskmgr::Observation& entry, const taskmgr::Journal& record);

// What the restore reads and writes; the real program binds these to the registry and the
// privileged folder, a test to values it controls.
struct RestoreSteps {
    std::function<Result<std::optional<taskmgr::Journal>, Message>()> read_record;
    std::function<Result<taskmgr::Observation, Message>()> read_entry;
    std::function<Result<void, Message>(const taskmgr::Journal&)> write_record;
    // Absent deletes "Debugger", present sets it.
    std::function<Result<void, Message>(const std::optional<taskmgr::Value>&)> change_debugger;
};

// Puts the entry back to the record's `before` through the phases "restoring" and "restored".
// `launcher_value` is the expected launcher value of the folder.
Result<void, Message> run_restore(const RestoreSteps& steps, const taskmgr::Value& launcher_value);

}  // namespace kavri::recover
