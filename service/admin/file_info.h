#pragma once
#include <cstdint>
#include <string>

#include "core/diagnostics/failure_code.h"
#include "core/result.h"

namespace kavri::admin {

struct FileInfo {
    uint64_t size = 0;
    uint64_t last_write = 0;  // FILETIME as one number
    bool directory = false;
};

// The metadata of what the path names, links followed. Fails with the Win32 code.
Result<FileInfo, FailureCode> file_info(const std::wstring& path);

}  // namespace kavri::admin
