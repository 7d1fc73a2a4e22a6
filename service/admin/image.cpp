#include "service/admin/image.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/win/unique.h"
#include "service/admin/file_info.h"
#include "service/admin/paths.h"

namespace kavri::admin {
namespace {

constexpr DWORD kFixedInfoBytes = sizeof(VS_FIXEDFILEINFO);  // 52
// Bounds the allocation below, whatever size the file's version resource claims.
constexpr DWORD kMaxVersionInfoBytes = 1048576;
constexpr DWORD kFixedInfoSignature = 0xFEEF04BD;
constexpr DWORD kHashChunk = 65536;

static_assert(kFixedInfoBytes == 52);

struct AlgorithmTraits : win::PointerTraits<BCRYPT_ALG_HANDLE, nullptr> {
    static void close(pointer p) noexcept { ::BCryptCloseAlgorithmProvider(p, 0); }
};
struct HashTraits : win::PointerTraits<BCRYPT_HASH_HANDLE, nullptr> {
    static void close(pointer p) noexcept { ::BCryptDestroyHash(p); }
};

// A CNG status as a failure code: its Win32 equivalent is not needed, only that it failed.
FailureCode status_failure(NTSTATUS status) { return static_cast<FailureCode>(status); }

bool same_state(const FileState& a, const FileState& b) {
    return same_path(a.path, b.path) && a.size == b.size && a.last_write == b.last_write;
}

VerdictCache g_verdict;

// Equal versions: sizes, then content decide. Called with the cache's mutex held. A failed
// read leaves the cache as it was: it decides nothing about the files.
bool equal_version_verdict(const std::wstring& copy, const std::wstring& source,
                           std::optional<VerdictCache::Entry>& kept, const DigestStep& digest) {
    auto copy_info = file_info(copy);
    if (!copy_info) return false;
    auto source_info = file_info(source);
    if (!source_info) return false;
    VerdictCache::Entry entry{{copy, copy_info->size, copy_info->last_write},
                              {source, source_info->size, source_info->last_write},
                              false};
    if (kept && same_state(kept->copy, entry.copy) && same_state(kept->source, entry.source)) {
        return kept->outdated;
    }
    if (entry.copy.size != entry.source.size) {
        entry.outdated = true;
    } else {
        auto copy_digest = digest(copy);
        if (!copy_digest) return false;
        auto source_digest = digest(source);
        if (!source_digest) return false;
        entry.outdated = *copy_digest != *source_digest;
    }
    kept = std::move(entry);
    return kept->outdated;
}

}  // namespace

std::optional<FileVersion> file_version(const std::wstring& path) {
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
    // The size call reports failure as 0, which the lower bound catches as well.
    if (size < kFixedInfoBytes || size > kMaxVersionInfoBytes) return std::nullopt;
    // Rounded up to whole elements: 53 bytes give (53 + 7) / 8 = 7 elements, or 56 bytes.
    std::vector<uint64_t> storage((size + 7) / 8);  // 8-byte aligned
    auto* buffer = reinterpret_cast<unsigned char*>(storage.data());
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, buffer)) return std::nullopt;
    void* block = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(buffer, L"\\", &block, &length) || block == nullptr ||
        length < kFixedInfoBytes) {
        return std::nullopt;
    }
    const auto* start = static_cast<const unsigned char*>(block);
    // The fixed block must lie wholly inside the buffer before it is copied out.
    if (start < buffer || start + kFixedInfoBytes > buffer + size) return std::nullopt;
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, start, sizeof fixed);
    if (fixed.dwSignature != kFixedInfoSignature) return std::nullopt;
    return FileVersion{fixed.dwFileVersionMS >> 16, fixed.dwFileVersionMS & 0xFFFF,
                       fixed.dwFileVersionLS >> 16};
}

Result<Sha256, FailureCode> file_sha256(const std::wstring& path) {
    win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return err(last_failure());

    win::Unique<AlgorithmTraits> algorithm;
    NTSTATUS status = ::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM,
                                                    nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) return err(status_failure(status));
    // Declared after the algorithm so that it is destroyed first, before the provider it was
    // created from is closed.
    win::Unique<HashTraits> hash;
    status = ::BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) return err(status_failure(status));

    const auto chunk = std::make_unique<unsigned char[]>(kHashChunk);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), chunk.get(), kHashChunk, &got, nullptr)) {
            return err(last_failure());
        }
        // A successful read of 0 bytes is the end of the file. An empty file therefore gets the
        // digest of no data, not an error.
        if (got == 0) break;
        status = ::BCryptHashData(hash.get(), chunk.get(), got, 0);
        if (!BCRYPT_SUCCESS(status)) return err(status_failure(status));
    }
    Sha256 digest{};
    status = ::BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) return err(status_failure(status));
    return digest;
}

bool admin_copy_outdated(const std::wstring& runtime_folder, const Grant& grant) {
    return admin_copy_outdated(runtime_folder, grant, g_verdict, file_sha256);
}

bool admin_copy_outdated(const std::wstring& runtime_folder, const Grant& grant,
                         VerdictCache& cache, const DigestStep& digest) {
    const std::wstring copy = admin_copy_path(runtime_folder, grant.image);
    const auto copy_version = file_version(copy);
    if (!copy_version) return false;
    if (*copy_version < kMinimumAdminVersion) return true;
    const auto source_version = file_version(grant.source);
    if (!source_version) return false;
    if (*copy_version != *source_version) return *source_version > *copy_version;
    std::lock_guard<std::mutex> lock(cache.mutex);
    return equal_version_verdict(copy, grant.source, cache.entry, digest);
}

}  // namespace kavri::admin
