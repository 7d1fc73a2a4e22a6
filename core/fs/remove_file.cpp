/*
 * Deletes a file by path or by open handle, trying the ordinary way first and a forced one only
 * after access denied. Other errors go back to the caller at once and unchanged. Both entry points
 * share force_delete, which sets the disposition on a handle and reports one fixed code for its
 * failures.
 */
#include "core/fs/remove_file.h"

#include "core/win/unique.h"

// Not every MinGW-w64 header set declares these.
#ifndef FILE_DISPOSITION_FLAG_DELETE
#define FILE_DISPOSITION_FLAG_DELETE 0x00000001
#endif
#ifndef FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
#define FILE_DISPOSITION_FLAG_POSIX_SEMANTICS 0x00000002
#endif
#ifndef FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE
#define FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE 0x00000010
#endif

namespace kavri {
namespace {

constexpr FILE_INFO_BY_HANDLE_CLASS kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kForceDeleteFlags = FILE_DISPOSITION_FLAG_DELETE |
                                    FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                    FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;  // 0x13
static_assert(kForceDeleteFlags == 0x13);
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Passed to the system as raw memory with its size, so it must stay a single DWORD of flags.
struct DispositionInfoEx {
    DWORD Flags;
};

// Removes also a read-only file. Any failure counts as access denied.
Result<void, DWORD> force_delete(HANDLE file) {
    DispositionInfoEx info{kForceDeleteFlags};
    if (!::SetFileInformationByHandle(file, kFileDispositionInfoEx, &info, sizeof info)) {
        return err(static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    return {};
}

}  // namespace

Result<void, DWORD> remove_file(const std::wstring& path) {
    if (::DeleteFileW(path.c_str())) return {};
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED) return err(error);
    // Opens with DELETE access alone and shares everything, so handles others hold stand in the
    // way only if they do not share deletion themselves. FILE_FLAG_OPEN_REPARSE_POINT opens a link
    // itself; without it the forced removal would hit the link's target.
    win::UniqueHandle file(::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return err(static_cast<DWORD>(ERROR_ACCESS_DENIED));
    return force_delete(file.get());
}

// The handle stays the caller's: it is not closed here on success or failure.
Result<void, DWORD> remove_open_file(HANDLE file) {
    FILE_DISPOSITION_INFO info{TRUE};
    if (::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info)) return {};
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED) return err(error);
    return force_delete(file);
}

}  // namespace kavri
