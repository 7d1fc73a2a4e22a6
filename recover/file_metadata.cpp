#include "recover/file_metadata.h"

#include "core/win/unique.h"

namespace kavri::recover {

Result<FileMetadata, DWORD> query_metadata(const std::wstring& path) {
    // No access asked for: an open that only reads attributes conflicts with no other opener.
    win::UniqueHandle file(::CreateFileW(path.c_str(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                         nullptr));
    if (!file) return err(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return err(::GetLastError());
    return FileMetadata{(uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                        info.dwFileAttributes};
}

}  // namespace kavri::recover
