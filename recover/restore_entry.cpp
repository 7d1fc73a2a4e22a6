#include <windows.h>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/path_safety.h"
#include "core/win/unique.h"
#include "recover/elevation.h"
#include "recover/file_metadata.h"
#include "recover/probe_cleanup.h"
#include "recover/record_writer.h"
#include "recover/registry.h"
#include "recover/restore.h"
#include "recover/restore_machine.h"
#include "service/taskmgr/record_reader.h"

namespace kavri::recover {
namespace {

std::wstring parent_of(const std::wstring& path) {
    size_t cut = path.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// No privileged folder: nothing of the replacement is left to restore from. Only an entry that
// still starts the launcher is worth telling, since Task Manager no longer opens.
Result<void, Message> folder_missing(const std::wstring& folder) {
    auto entry = read_ifeo_entry(kTaskmgrKey);
    if (!entry) return err(registry_error_text(entry.error()));
    if (holds_value(*entry, taskmgr::expected_debugger_value(folder)))
        return err(localized_text("taskManager.everythingMissing"));
    return success<Message>();
}

void reached(const RestoreWatch& watch, RestoreStage stage) {
    if (watch) watch(stage);
}

}  // namespace

Result<void, Message> restore_from_record(const std::wstring& folder) {
    RestoreSteps steps;
    steps.read_record = [&] { return taskmgr::read_recovery_record(folder); };
    steps.read_entry = [] { return read_taskmgr_entry(); };
    steps.write_record = [&](const taskmgr::Journal& record) {
        return write_recovery_record(folder, record);
    };
    steps.change_debugger = [](const std::optional<taskmgr::Value>& value) {
        return change_debugger_value(value);
    };
    return run_restore(steps, taskmgr::expected_debugger_value(folder));
}

Result<void, Message> restore_entry() {
    if (!is_elevated()) return err(localized_text("taskManager.restoreNeedsAdmin"));
    auto folder = privileged_folder();
    if (!folder) return err(error_message(folder.error()));
    return restore_entry_in(*folder);
}

Result<void, Message> restore_entry_in(const std::wstring& folder, const RestoreWatch& watch) {
    // Any failure to read the folder's metadata counts as the folder missing.
    if (!query_metadata(folder)) return folder_missing(folder);

    // Declared in this order so that they close in reverse: lock, folder, then Program Files.
    auto parent = inspect_path(parent_of(folder));
    if (!parent) return err(error_message(parent.error()));
    auto held_folder = inspect_path(folder);
    if (!held_folder) return err(error_message(held_folder.error()));

    // Opened without any sharing: a second run fails with the sharing violation until this one
    // ends. Created when missing; never truncated, written or deleted.
    std::wstring lock_path = folder + L"\\" + kLockFileName;
    win::UniqueHandle lock(::CreateFileW(lock_path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                         0, nullptr));
    if (!lock) return err(io_error_text(::GetLastError()));
    reached(watch, RestoreStage::LockTaken);

    {
        win::UniqueHandle record_slot;
        auto cleaned = clean_probe_leftovers(folder, record_slot);
        record_slot.reset();  // whatever the clean-up left in the slot goes at once
        if (!cleaned) return cleaned;
    }
    reached(watch, RestoreStage::LeftoversCleaned);
    if (auto restored = restore_from_record(folder); !restored) return restored;
    reached(watch, RestoreStage::EntryRestored);
    remove_ui_copies(folder);
    reached(watch, RestoreStage::CopiesRemoved);
    return success<Message>();
}

}  // namespace kavri::recover
