#pragma once
// Whether the administrator copy is older than the program it was copied from.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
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

// One file as the kept verdict knows it.
struct FileState {
    std::wstring path;
    uint64_t size = 0;
    uint64_t last_write = 0;  // FILETIME as one number
};

// The verdict for two files of equal version: one entry, the latest computed, behind a mutex.
struct VerdictCache {
    struct Entry {
        FileState copy;
        FileState source;
        bool outdated = false;
    };
    std::mutex mutex;
    std::optional<Entry> entry;  // guarded by mutex
};

// How a file's content is digested. The programs always digest with file_sha256; tests pass a
// step that fails.
using DigestStep = std::function<Result<Sha256, FailureCode>(const std::wstring& path)>;

// True when the copy (folder\image) is outdated against the grant's source. Leans towards
// current: whatever cannot be read counts as not outdated. For equal versions the verdict is
// kept in the process-wide cache and reused while both files' paths, sizes and last-write times
// stay the same; the digests are taken with file_sha256.
bool admin_copy_outdated(const std::wstring& runtime_folder, const Grant& grant);
// The same question with the verdict kept in `cache` and the digests taken by `digest`.
bool admin_copy_outdated(const std::wstring& runtime_folder, const Grant& grant,
                         VerdictCache& cache, const DigestStep& digest);

}  // namespace kavri::admin
