#pragma once
// Starting this program again elevated through "runas", waiting for it and telling the user what
// became of it, with the maintenance helper's failure record when that is fresh.
#include <windows.h>

#include <cstdint>
#include <string>

#include "core/message.h"
#include "core/result.h"

namespace kavri::recover {

inline constexpr DWORD kElevatedWaitMs = 120000;
inline constexpr uint64_t kFailureRecordLimit = 8192;
// 2 s in 100 ns units: a record older than the launch minus this belongs to an earlier run.
inline constexpr uint64_t kFreshnessMargin = 20'000'000;
inline constexpr UINT kSystemFolderBuffer = 1024;
inline constexpr wchar_t kFailureRecordFileName[] = L"taskmgr-error.json";

// Starts `exe` elevated with the one argument, quoted, from the system folder, and waits at most
// `wait_ms` for it. Nothing when it ended with 0; else the message for the user. An instance
// that outlives the wait is left running.
Result<void, Message> run_elevated_helper(const std::wstring& exe, const std::wstring& argument,
                                          DWORD wait_ms = kElevatedWaitMs);

// Whether a failure record of this size and last-write time (FILETIME units) speaks for a launch
// at `launch_time`. No upper bound on the time: a clock set back must not hide a record.
bool failure_record_usable(uint64_t size, uint64_t last_write, uint64_t launch_time);

// After a non-zero exit: the message of a fresh, valid taskmgr-error.json of the privileged
// folder, else "taskManager.helperFailed".
Message helper_failure_message(uint64_t launch_time);

// This program's own full path, or the I/O error text.
Result<std::wstring, Message> own_executable_path();

// run_elevated_helper of the own executable with "--restore".
Result<void, Message> self_elevate();

}  // namespace kavri::recover
