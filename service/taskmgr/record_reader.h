#pragma once
// Reading and accepting the recovery record, and the launcher value the replacement writes.
#include <optional>
#include <string>

#include "core/message.h"
#include "core/result.h"
#include "service/taskmgr/journal.h"

namespace kavri::taskmgr {

inline constexpr wchar_t kRecordFileName[] = L"taskmgr-recovery.json";
inline constexpr wchar_t kLauncherFileName[] = L"kavri-taskmgr-launcher.exe";

// Absent (nullopt) when the file is absent, a Journal that passed every check, or an error text.
Result<std::optional<Journal>, Message> read_recovery_record(const std::wstring& folder);

// kind 1, UTF-16LE code units and exactly one NUL unit.
Value registry_string_value(const std::wstring& text);
// REG_SZ of the quoted launcher path in the folder, " --task-manager" and a NUL.
Value expected_debugger_value(const std::wstring& folder);

}  // namespace kavri::taskmgr
