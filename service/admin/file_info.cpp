/*
 * Opens a path just long enough to read its size, last-write time and directory flag from the
 * handle; a Win32 failure at either step becomes the error result.
 */
#include "service/admin/file_info.h"

#include <windows.h>

#include "core/win/unique.h"

namespace kavri::admin {

Result<FileInfo, FailureCode> file_info(const std::wstring& path) {
    // No access right asked: only the metadata is read, and the object behind a link is opened.
    win::UniqueHandle file(::CreateFileW(path.c_str(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return err(last_failure());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return err(last_failure());
    FileInfo out;
    // The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
    // High half 1 and low half 5 give 4294967301.
    out.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out.last_write = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                     info.ftLastWriteTime.dwLowDateTime;
    out.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return out;
}

}  // namespace kavri::admin
