#pragma once
// Metadata of a file or folder, following links (it describes a link's target).
#include <windows.h>

#include <cstdint>
#include <string>

#include "core/result.h"

namespace kavri::recover {

struct FileMetadata {
    uint64_t size = 0;
    DWORD attributes = 0;
};

// Fails with the Win32 code of the open or the query.
Result<FileMetadata, DWORD> query_metadata(const std::wstring& path);

}  // namespace kavri::recover
