/*
 * Builds the path of one folder under Program Files, and opens a path to judge its attributes,
 * owner and DACL. An inspection reads all three through a single open handle, so the verdict
 * concerns the very object the caller receives, not whatever the path names later. The first
 * failing step ends the inspection, and the handle closes with it.
 */
#include "core/path_safety.h"

#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "core/path_safety_decision.h"
#include "core/win/text.h"

namespace kavri {

Result<std::wstring, FailureCode> privileged_folder() {
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &raw);
    // The buffer must go back to CoTaskMemFree even when the call fails, so it is owned before hr
    // is looked at.
    win::UniqueCoTaskMem<wchar_t> owned(raw);
    if (FAILED(hr)) return err(failure_code_of(static_cast<uint32_t>(hr)));
    std::wstring folder = raw;
    // Converted only to refuse a path with an unpaired surrogate; the UTF-8 text itself is
    // dropped.
    if (!win::to_utf8(folder)) return err(win::kInvalidText);
    // "C:\Program Files" becomes "C:\Program Files\Kavri Privileged", with exactly one separator
    // added.
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder + L"Kavri Privileged";
}

Result<win::UniqueHandle, FailureCode> inspect_path(const std::wstring& path) {
    // The object itself, never the target of a link, junction or mount point.
    win::UniqueHandle handle(::CreateFileW(path.c_str(), path_safety::kInspectAccess,
                                           path_safety::kInspectShare, nullptr, OPEN_EXISTING,
                                           path_safety::kInspectFlags, nullptr));
    if (!handle) return err(last_failure());

    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info)) return err(last_failure());
    if (auto ok = path_safety::check_attributes(info.dwFileAttributes); !ok) return err(ok.error());

    // Both pointers will point into the descriptor's memory, so they are valid only while
    // owned_descriptor lives.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = ::GetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &owner, nullptr, &dacl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) return err(failure_code_of(status));
    win::UniqueSecurityDescriptor owned_descriptor(descriptor);

    if (auto ok = path_safety::check_owner_and_dacl(owner, dacl); !ok) return err(ok.error());
    return handle;
}

}  // namespace kavri
