// Freshness of an administrator copy against its source, timed. The first question reads the
// versions, the sizes and both digests. Then the source's last byte, in the data after the
// program image, is changed with the size and last-write time put back, so that neither the
// version nor the size step sees the change: asked again, the kept verdict answers; asked with
// an empty verdict in its place, both files are read and give the other answer.
// Beside it, the platform's own ceiling: the same SHA-256 of Windows CNG over 64 MiB held in
// memory, in the check's 65536-byte pieces, with no file: the check hashes through that digest,
// so it can only approach this figure.
// Usage: admin-image-bench <runtime folder> <copy file name> <source path>
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "service/admin/file_info.h"
#include "service/admin/image.h"

namespace {

using namespace kavri::admin;

double now() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// The answer and the seconds it took.
template <class F>
std::pair<bool, double> timed(F&& ask) {
    const double start = now();
    const bool answer = ask();
    return {answer, now() - start};
}

bool flip_last_byte_keeping_time(const std::wstring& path) {
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    FILETIME written{};
    LARGE_INTEGER last{};
    bool ok = ::GetFileTime(f, nullptr, nullptr, &written) && ::GetFileSizeEx(f, &last) &&
              last.QuadPart > 0;
    last.QuadPart -= 1;
    unsigned char b = 0;
    DWORD n = 0;
    ok = ok && ::SetFilePointerEx(f, last, nullptr, FILE_BEGIN) && ::ReadFile(f, &b, 1, &n, nullptr) &&
         n == 1;
    b ^= 0x01;
    ok = ok && ::SetFilePointerEx(f, last, nullptr, FILE_BEGIN) && ::WriteFile(f, &b, 1, &n, nullptr) &&
         n == 1 && ::SetFileTime(f, nullptr, nullptr, &written);
    ::CloseHandle(f);
    return ok;
}

constexpr size_t kMemoryBytes = 64u << 20;
constexpr ULONG kPiece = 65536;

// Seconds for one SHA-256 of the buffer in 65536-byte pieces, provider and hash made inside the
// timing as the check makes them for each file; a negative value when CNG refuses.
double platform_digest_seconds(const unsigned char* data) {
    const double start = now();
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return -1;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    for (size_t offset = 0; ok && offset < kMemoryBytes; offset += kPiece) {
        ok = BCRYPT_SUCCESS(::BCryptHashData(hash, const_cast<PUCHAR>(data + offset), kPiece, 0));
    }
    unsigned char digest[32];
    ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof digest, 0));
    if (hash) ::BCryptDestroyHash(hash);
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok ? now() - start : -1;
}

const char* text(bool outdated) { return outdated ? "true" : "false"; }

std::string version_text(const std::optional<FileVersion>& v) {
    if (!v) return "none";
    return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->patch);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: admin-image-bench <folder> <copy name> <source>\n");
        return 87;
    }
    const std::wstring folder = argv[1];
    const std::wstring name = argv[2];
    const Grant grant{std::string(name.begin(), name.end()), argv[3]};
    const std::wstring copy = admin_copy_path(folder, grant.image);

    // Filled, so that every page is really there before the timing starts.
    const auto memory = std::make_unique<unsigned char[]>(kMemoryBytes);
    for (size_t i = 0; i < kMemoryBytes; ++i) memory[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
    const double memory_s = platform_digest_seconds(memory.get());
    if (memory_s < 0) {
        std::fprintf(stderr, "the platform's SHA-256 refused\n");
        return 1;
    }
    std::printf("platform SHA-256, 64 MiB from memory: %.3f s\n", memory_s);

    const auto [first, first_s] = timed([&] { return admin_copy_outdated(folder, grant); });
    std::printf("first question: outdated=%s in %.3f s\n", text(first), first_s);

    auto before = file_info(grant.source);
    if (!before || !flip_last_byte_keeping_time(grant.source)) {
        std::fprintf(stderr, "cannot change the source\n");
        return 1;
    }
    // What the steps before the kept verdict see: versions, sizes, the source's time.
    auto copy_after = file_info(copy);
    auto source_after = file_info(grant.source);
    const auto copy_version = file_version(copy);
    const auto source_version = file_version(grant.source);
    const bool unseen = copy_after && source_after && copy_version && copy_version == source_version &&
                        copy_after->size == source_after->size &&
                        source_after->size == before->size &&
                        source_after->last_write == before->last_write;
    std::printf("source's last byte changed: versions %s and %s, sizes %llu and %llu, "
                "source's last-write time %s\n",
                version_text(copy_version).c_str(), version_text(source_version).c_str(),
                copy_after ? static_cast<unsigned long long>(copy_after->size) : 0ull,
                source_after ? static_cast<unsigned long long>(source_after->size) : 0ull,
                source_after && source_after->last_write == before->last_write ? "kept" : "CHANGED");

    const auto [repeat, repeat_s] = timed([&] { return admin_copy_outdated(folder, grant); });
    VerdictCache empty;
    const auto [bypass, bypass_s] =
        timed([&] { return admin_copy_outdated(folder, grant, empty, file_sha256); });
    const bool restored = flip_last_byte_keeping_time(grant.source);

    std::printf("repeated question, kept verdict: outdated=%s in %.6f s\n", text(repeat), repeat_s);
    std::printf("same question, kept verdict bypassed: outdated=%s in %.3f s\n", text(bypass),
                bypass_s);
    std::printf("SECONDS_MEMORY=%.6f\nSECONDS_FIRST=%.6f\nSECONDS_REPEAT=%.6f\nSECONDS_BYPASS=%.6f\n", memory_s,
                first_s, repeat_s, bypass_s);
    std::printf("CHANGE_UNSEEN=%d\nREPEAT_KEPT=%d\nBYPASS_DIFFERS=%d\n", unseen ? 1 : 0,
                repeat == first ? 1 : 0, bypass != repeat ? 1 : 0);
    return restored ? 0 : 1;
}
