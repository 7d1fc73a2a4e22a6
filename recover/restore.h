#pragma once
// The elevated restore of the IFEO entry of taskmgr.exe, and the removal of stale window copies.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/message.h"
#include "core/result.h"

namespace kavri::recover {

inline constexpr wchar_t kLockFileName[] = L"install.lock";

// The whole elevated restore: folders inspected and held, install.lock held, self-test leftovers
// removed, the entry put back from the record, stale window copies deleted.
Result<void, Message> restore_entry();

// The points of a restore that holds install.lock and both inspected folders, in this order.
enum class RestoreStage { LockTaken, LeftoversCleaned, EntryRestored, CopiesRemoved };
// Told each stage as it is reached, while everything is still held; the shipped restore passes
// none. It lets a test look at what the restore holds in its middle.
using RestoreWatch = std::function<void(RestoreStage)>;

// restore_entry once elevated and the privileged folder is known: everything after the folder's
// lookup, with the folder's parent as the Program Files folder.
Result<void, Message> restore_entry_in(const std::wstring& folder, const RestoreWatch& watch = {});

// The state machine over the record's phase and the live entry (run_restore on the real calls).
Result<void, Message> restore_from_record(const std::wstring& folder);

// Deletes window copies in the folder but the one a record not yet restored still names.
// Every failure is ignored.
void remove_ui_copies(const std::wstring& folder);

// A listed file name (UTF-8) that remove_ui_copies deletes, given the name that it keeps.
bool is_stale_ui_copy(std::string_view name, const std::optional<std::string>& kept);

}  // namespace kavri::recover
