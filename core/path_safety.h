#pragma once
// The privileged folder and the path-safety inspection that every trusted folder and file passes.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/diagnostics/failure_code.h"
#include "core/result.h"
#include "core/win/unique.h"

namespace kavri {

// "Kavri Privileged" under the Program Files known folder (not checked for existence).
Result<std::wstring, FailureCode> privileged_folder();

// Opens the object itself (never a reparse point's target) and accepts it only if it is safe.
// The returned handle pins the object while it is held: it reads the object (so the inspecting
// account needs FILE_READ_DATA / FILE_LIST_DIRECTORY) and shares reading and writing but not
// deletion, so nobody can delete, move or replace it meanwhile, and a holder that does not share
// reading, or holds delete access, makes the inspection fail with 32. Fails with a Win32 code or
// kUnsafePath.
Result<win::UniqueHandle, FailureCode> inspect_path(const std::wstring& path);

// The SID text of NT SERVICE\TrustedInstaller, looked up once per process; none if that failed.
std::optional<std::string> trusted_installer_sid();

// Link-time seam: accounts trusted besides Administrators, SYSTEM and TrustedInstaller. The shipped
// programs define it to trust nobody else (core/trust/shipped.cpp).
bool is_extra_trusted_account(std::string_view sid_text);

}  // namespace kavri
