#pragma once
// Whether the administrator copy is older than the program it was copied from.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/diagnostics/failure_code.h"
#include "core/result.h"
#include "service/admin/grant.h"

namespace kavri::admin {

struct FileVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    friend auto operator<=>(const FileVersion&, const FileVersion&) = default;
};

inline constexpr FileVersion kMinimumAdminVersion{0, 4, 0};

using Sha256 = std::array<uint8_t, 32>;

// From the fixed block of the version resource; none when it is missing or malformed.
std::optional<FileVersion> file_version(const std::wstring& path);
// The digest of the whole content; fails with the Win32 code of the open or a read.
Result<Sha256, FailureCode> file_sha256(const std::wstring& path);

// True when the copy (folder\image) is outdated against the grant's source. Leans towards
// current: whatever cannot be read counts as not outdated. For equal versions the verdict is
// kept and reused while both files' paths, sizes and last-write times stay the same.
bool admin_copy_outdated(const std::wstring& runtime_folder, const Grant& grant);

}  // namespace kavri::admin
