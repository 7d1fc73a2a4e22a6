#pragma once
#include <windows.h>

#include <string>

#include "core/result.h"

namespace kavri {

// DeleteFileW; on access denied, removal that ignores the read-only attribute; fails with the
// Win32 code (5 when the second way fails too).
Result<void, DWORD> remove_file(const std::wstring& path);

}  // namespace kavri
