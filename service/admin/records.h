#pragma once
// The per-user runtime folder of the administrator start-up and the two records in it.
#include <optional>
#include <string>
#include <string_view>

#include "core/diagnostics/failure_code.h"
#include "core/result.h"
#include "service/admin/grant.h"

namespace kavri::admin {

inline constexpr std::wstring_view kRuntimeRootName = L"Kavri Runtime";

// The launch folder: Program Files\"Kavri Runtime"\launch id. Touches nothing on disk.
Result<std::wstring, FailureCode> runtime_dir(std::string_view launch_id);

// The Grant of launch.json in the per-user runtime folder, which is inspected and held meanwhile.
Result<Grant, FailureCode> read_launch_record(const std::wstring& runtime_folder);

struct FoundGrant {
    std::wstring runtime_folder;  // the per-user runtime folder
    Grant grant;
};
// Nothing when the per-user runtime folder or its grant.json does not exist.
Result<std::optional<FoundGrant>, FailureCode> find_grant(std::string_view launch_id,
                                                          std::string_view user_sid);
// True only when find_grant finds a grant for the current user.
bool has_grant(std::string_view launch_id);

// The bytes of a record file, at most kMaxRecordBytes + 1 of them (more means too long), read
// with an ordinary open. Fails with the Win32 code, or 31 when the failure carries none.
Result<std::string, FailureCode> read_record_file(const std::wstring& path);

}  // namespace kavri::admin
