#pragma once
#include <windows.h>

#include <string>

#include "core/result.h"

namespace kavri {

// DeleteFileW; on access denied, removal that ignores the read-only attribute; fails with the
// Win32 code (5 when the second way fails too).
Result<void, DWORD> remove_file(const std::wstring& path);

// The same two ways on a file that is already open with DELETE access, so the object removed is
// the one the handle holds: a plain delete disposition, then on access denied the disposition that
// ignores the read-only attribute. The file goes when its last handle closes.
Result<void, DWORD> remove_open_file(HANDLE file);

}  // namespace kavri
