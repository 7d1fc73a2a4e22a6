/*
 * Judges facts already read from a file or folder and makes no exception for what it cannot
 * interpret. Accounts are compared as SID text, so the owner and each relevant allow entry go
 * through sid_text and then is_trusted_account. The first refusal or failed call ends the check,
 * and success means that no entry objected.
 */
#include "core/path_safety_decision.h"

#include <sddl.h>

#include "core/path_safety.h"
#include "core/win/text.h"
#include "core/win/unique.h"

namespace kavri::path_safety {

Result<std::string, FailureCode> sid_text(PSID sid) {
    LPWSTR wide = nullptr;
    if (!::ConvertSidToStringSidW(sid, &wide)) return err(last_failure());
    win::UniqueLocal<wchar_t> owned(wide);
    auto text = win::to_utf8(wide);
    if (!text) return err(text.error());
    return std::move(text).value();
}

bool is_trusted_account(std::string_view sid) {
    if (sid == kAdministratorsSid || sid == kLocalSystemSid) return true;
    // Without a successful lookup this account is simply not trusted, so a failure makes the check
    // stricter.
    const auto installer = trusted_installer_sid();
    if (installer && *installer == sid) return true;
    return is_extra_trusted_account(sid);
}

Result<void, FailureCode> check_attributes(DWORD file_attributes) {
    if (file_attributes & FILE_ATTRIBUTE_REPARSE_POINT) return err(kUnsafePath);
    return {};
}

Result<void, FailureCode> check_owner_and_dacl(PSID owner, const ACL* dacl) {
    if (owner == nullptr) return err(kUnsafePath);
    // An owner can rewrite the DACL whatever its entries say, so the owner is judged before them.
    auto owner_text = sid_text(owner);
    if (!owner_text) return err(owner_text.error());
    if (!is_trusted_account(*owner_text)) return err(kUnsafePath);

    // Absent and NULL DACLs both arrive as a null pointer: either lets everyone write.
    if (dacl == nullptr) return err(kUnsafePath);

    ACL* acl = const_cast<ACL*>(dacl);  // GetAce takes a non-const ACL but only reads it
    // A DACL that is present but has no entries grants nothing to anyone and passes the loop
    // untouched.
    for (DWORD index = 0; index < acl->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(acl, index, &entry)) return err(last_failure());
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // applies to children only
        // Deny entries are not weighed against allow entries: a write right allowed to an
        // untrusted account is refused even if an earlier entry denies it.
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        // Object, callback and compound entries carry conditions this check cannot judge.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return err(kUnsafePath);
        const auto* allow = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        // Read and execute, 0x001200A9, shares no bit with the mask and is skipped; modify,
        // 0x001301BF, leaves 0x00010116, so its account must be trusted.
        if ((allow->Mask & kWriteClassMask) == 0) continue;
        // The SID is stored inside the entry itself, and SidStart is its first DWORD, so its
        // address serves as the PSID.
        auto account = sid_text(const_cast<DWORD*>(&allow->SidStart));
        if (!account) return err(account.error());
        if (!is_trusted_account(*account)) return err(kUnsafePath);
    }
    return {};
}

}  // namespace kavri::path_safety
