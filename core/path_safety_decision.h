#pragma once
// The inspection's decisions, apart from the Windows calls that gather what they judge: the file
// attributes, and the owner and DACL of the object's security descriptor.
#include <windows.h>

#include <string>
#include <string_view>

#include "core/diagnostics/failure_code.h"
#include "core/result.h"

namespace kavri::path_safety {

inline constexpr std::string_view kAdministratorsSid = "S-1-5-32-544";
inline constexpr std::string_view kLocalSystemSid = "S-1-5-18";

// FILE_WRITE_DATA, FILE_APPEND_DATA, FILE_WRITE_EA, FILE_DELETE_CHILD, FILE_WRITE_ATTRIBUTES,
// DELETE, WRITE_DAC, WRITE_OWNER, MAXIMUM_ALLOWED, GENERIC_ALL, GENERIC_WRITE.
inline constexpr DWORD kWriteClassMask = 0x520D0156;

// READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_READ_DATA (FILE_LIST_DIRECTORY on a folder). The
// read-data right makes the open take part in sharing checks, so that the object cannot be
// deleted, moved or replaced while the handle is held; the share mode leaves out delete.
inline constexpr DWORD kInspectAccess = 0x00020081;
inline constexpr DWORD kInspectShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
inline constexpr DWORD kInspectFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// The SID as ConvertSidToStringSidW writes it: its failure code, or 87 for text that is not UTF-16.
Result<std::string, FailureCode> sid_text(PSID sid);

// Administrators, SYSTEM, TrustedInstaller (when its lookup succeeded), then the link-time seam.
// The TrustedInstaller lookup runs only for a text that is neither of the first two.
bool is_trusted_account(std::string_view sid_text);

// A reparse point (link, junction, mount point) is refused with kUnsafePath.
Result<void, FailureCode> check_attributes(DWORD file_attributes);

// Owner trusted, a DACL present, and every entry that is not inherit-only either a deny entry or
// an allow entry that grants no write-class right to an untrusted account. Every other entry type
// is refused. A null owner or DACL pointer is refused with kUnsafePath.
Result<void, FailureCode> check_owner_and_dacl(PSID owner, const ACL* dacl);

}  // namespace kavri::path_safety
