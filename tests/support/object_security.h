#pragma once
// The access list and integrity label of a named kernel object as one comparable text, and the
// same text for a descriptor built from SDDL. Wine keeps what an object was created with and reads
// it back, though it enforces neither; its SDDL writer drops the label, so the text is our own.
// Header only: the stand-in programs link no test library.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <string>

namespace kavri::test {

// "P" for a protected DACL, then "(type;flags;mask;SID)" for every ACE: "D:" the DACL, "S:" the
// mandatory-label entries. A missing DACL reads "D:none".
inline std::string describe_security(PSECURITY_DESCRIPTOR sd, PACL dacl, PACL sacl) {
    auto ace_text = [](const ACE_HEADER* header) {
        // Allow, deny and label entries all keep their mask and SID at the same place.
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        LPWSTR sid = nullptr;
        std::string sid_text = "?";
        if (::ConvertSidToStringSidW(const_cast<DWORD*>(&ace->SidStart), &sid)) {
            sid_text.clear();
            for (const wchar_t* p = sid; *p; ++p) sid_text += static_cast<char>(*p);
            ::LocalFree(sid);
        }
        char head[64];
        std::snprintf(head, sizeof head, "(%u;%u;0x%08lx;", header->AceType, header->AceFlags,
                      static_cast<unsigned long>(ace->Mask));
        return head + sid_text + ")";
    };
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(sd, &control, &revision);
    std::string out = "D:";
    if (!dacl) {
        out += "none";
    } else {
        if (control & SE_DACL_PROTECTED) out += "P";
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (::GetAce(dacl, i, &ace)) out += ace_text(static_cast<ACE_HEADER*>(ace));
        }
    }
    out += "S:";
    for (DWORD i = 0; sacl && i < sacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(sacl, i, &ace)) continue;
        if (static_cast<ACE_HEADER*>(ace)->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE)
            out += ace_text(static_cast<ACE_HEADER*>(ace));
    }
    return out;
}

// The security of the named event as the object holds it; "open failed N" or "read failed N".
inline std::string named_event_security(const std::wstring& name) {
    HANDLE event = ::OpenEventW(READ_CONTROL, FALSE, name.c_str());
    if (!event) return "open failed " + std::to_string(::GetLastError());
    PACL dacl = nullptr, sacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD read = ::GetSecurityInfo(event, SE_KERNEL_OBJECT,
                                         DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &dacl, &sacl, &sd);
    ::CloseHandle(event);
    if (read != ERROR_SUCCESS) return "read failed " + std::to_string(read);
    std::string out = describe_security(sd, dacl, sacl);
    ::LocalFree(sd);
    return out;
}

// The same text for the descriptor that the SDDL gives; "bad SDDL N" when it does not convert.
inline std::string sddl_security(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                                nullptr)) {
        return "bad SDDL " + std::to_string(::GetLastError());
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr, sacl = nullptr;
    ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    if (!present) dacl = nullptr;
    ::GetSecurityDescriptorSacl(sd, &present, &sacl, &defaulted);
    if (!present) sacl = nullptr;
    std::string out = describe_security(sd, dacl, sacl);
    ::LocalFree(sd);
    return out;
}

}  // namespace kavri::test
