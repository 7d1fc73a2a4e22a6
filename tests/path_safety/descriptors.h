#pragma once
// Owners and DACLs built in the test: from SDDL, or entry by entry for the types SDDL cannot write.
#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/win/security.h"
#include "core/win/text.h"
#include "core/win/unique.h"

namespace kavri::test {

inline constexpr std::string_view kTrustedInstallerSid =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
inline constexpr std::string_view kUsersSid = "S-1-5-32-545";
inline constexpr std::string_view kAuthenticatedUsersSid = "S-1-5-11";
inline constexpr std::string_view kEveryoneSid = "S-1-1-0";
inline constexpr std::string_view kMemberUserSid = "S-1-5-21-1004336348-1177238915-682003330-1001";

inline std::vector<unsigned char> sid_bytes(std::string_view text) {
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(win::widen(text).c_str(), &sid)) return {};
    win::UniqueLocal<void> owned(sid);
    auto* p = static_cast<unsigned char*>(sid);
    return std::vector<unsigned char>(p, p + ::GetLengthSid(sid));
}

// What the inspection judges: an owner SID and a DACL pointer (null for none).
class Subject {
public:
    static Subject from_sddl(std::string_view sddl) {
        Subject s;
        auto sd = win::sddl_to_descriptor(sddl);
        if (!sd) return s;
        s.descriptor_ = std::move(sd).value();
        BOOL defaulted = FALSE, present = FALSE;
        ::GetSecurityDescriptorOwner(s.descriptor_.get(), &s.owner_, &defaulted);
        PACL dacl = nullptr;
        ::GetSecurityDescriptorDacl(s.descriptor_.get(), &present, &dacl, &defaulted);
        s.dacl_ = present ? dacl : nullptr;
        s.built_ = true;
        return s;
    }
    // An empty DACL, filled by the entry helpers below.
    static Subject with_owner(std::string_view owner) {
        Subject s;
        s.owner_bytes_ = sid_bytes(owner);
        s.acl_.assign(1024, 0);
        s.built_ = !s.owner_bytes_.empty() &&
                   ::InitializeAcl(acl(s), static_cast<DWORD>(s.acl_.size() * sizeof(DWORD)),
                                   ACL_REVISION_DS);
        s.owner_ = s.owner_bytes_.data();
        s.dacl_ = acl(s);
        return s;
    }

    // A NULL DACL set through the API: present, but with no list at all.
    static Subject with_null_dacl(std::string_view owner) {
        Subject s = with_owner(owner);
        s.absolute_.assign(SECURITY_DESCRIPTOR_MIN_LENGTH, 0);
        PSECURITY_DESCRIPTOR sd = s.absolute_.data();
        s.built_ = s.built_ && ::InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION) &&
                   ::SetSecurityDescriptorOwner(sd, s.owner_, FALSE) &&
                   ::SetSecurityDescriptorDacl(sd, TRUE, nullptr, FALSE);
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = s.dacl_;
        s.built_ = s.built_ && ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present;
        s.dacl_ = dacl;
        return s;
    }

    Subject&& allow(DWORD mask, std::string_view who, BYTE flags = 0) && {
        auto sid = sid_bytes(who);
        built_ = built_ && ::AddAccessAllowedAceEx(acl(*this), ACL_REVISION_DS, flags, mask, sid.data());
        return std::move(*this);
    }
    Subject&& deny(DWORD mask, std::string_view who, BYTE flags = 0) && {
        auto sid = sid_bytes(who);
        built_ = built_ && ::AddAccessDeniedAceEx(acl(*this), ACL_REVISION_DS, flags, mask, sid.data());
        return std::move(*this);
    }
    // An object entry with an object type, laid out by hand (not every system builds one).
    Subject&& allow_object(DWORD mask, std::string_view who, BYTE flags = 0) && {
        auto sid = sid_bytes(who);
        const GUID type = {0x4828cc14, 0x1437, 0x45bc, {0x9b, 0x07, 0xad, 0x6f, 0x01, 0x5e, 0x5f, 0x28}};
        const DWORD object_flags = ACE_OBJECT_TYPE_PRESENT;
        std::vector<unsigned char> ace(sizeof(ACE_HEADER) + 2 * sizeof(DWORD) + sizeof type + sid.size());
        ACE_HEADER header{ACCESS_ALLOWED_OBJECT_ACE_TYPE, flags, static_cast<WORD>(ace.size())};
        unsigned char* p = ace.data();
        std::memcpy(p, &header, sizeof header), p += sizeof header;
        std::memcpy(p, &mask, sizeof mask), p += sizeof mask;
        std::memcpy(p, &object_flags, sizeof object_flags), p += sizeof object_flags;
        std::memcpy(p, &type, sizeof type), p += sizeof type;
        std::memcpy(p, sid.data(), sid.size());
        built_ = built_ && ::AddAce(acl(*this), ACL_REVISION_DS, MAXDWORD, ace.data(),
                                    static_cast<DWORD>(ace.size()));
        return std::move(*this);
    }
    // Any entry of the simple layout (header, mask, SID), whatever its type: callback entries,
    // compound entries, audit entries misplaced in a DACL.
    Subject&& raw(BYTE type, DWORD mask, std::string_view who, BYTE flags = 0) && {
        auto sid = sid_bytes(who);
        std::vector<unsigned char> ace(sizeof(ACE_HEADER) + sizeof(DWORD) + sid.size());
        ACE_HEADER header{type, flags, static_cast<WORD>(ace.size())};
        std::memcpy(ace.data(), &header, sizeof header);
        std::memcpy(ace.data() + sizeof header, &mask, sizeof mask);
        std::memcpy(ace.data() + sizeof header + sizeof mask, sid.data(), sid.size());
        built_ = built_ && ::AddAce(acl(*this), ACL_REVISION_DS, MAXDWORD, ace.data(),
                                    static_cast<DWORD>(ace.size()));
        return std::move(*this);
    }

    bool built() const { return built_; }
    PSID owner() const { return owner_; }
    const ACL* dacl() const { return dacl_; }

private:
    static ACL* acl(Subject& s) { return reinterpret_cast<ACL*>(s.acl_.data()); }

    win::UniqueSecurityDescriptor descriptor_;
    std::vector<unsigned char> owner_bytes_;
    std::vector<void*> absolute_;  // pointer-aligned room for an absolute descriptor
    std::vector<DWORD> acl_;  // DWORD elements keep the ACL aligned
    PSID owner_ = nullptr;
    PACL dacl_ = nullptr;
    bool built_ = false;
};

}  // namespace kavri::test
