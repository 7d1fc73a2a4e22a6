/*
 * Finds the SID of the TrustedInstaller service account by name and keeps its text for the life of
 * the process, so repeated trust checks cost one lookup.
 */
#include <windows.h>
#include <sddl.h>

#include "core/path_safety.h"
#include "core/path_safety_decision.h"

namespace kavri {
namespace {

std::optional<std::string> look_up_trusted_installer() {
    // A SID takes at most 68 bytes, so 128 are ample; the alignment suits its DWORD fields.
    alignas(8) unsigned char sid[128];
    DWORD sid_size = sizeof sid;
    // The lookup also needs room for the domain name, which is not used here.
    wchar_t domain[256];
    DWORD domain_size = 256;
    SID_NAME_USE use{};
    if (!::LookupAccountNameW(nullptr, L"NT SERVICE\\TrustedInstaller", sid, &sid_size, domain,
                              &domain_size, &use)) {
        return std::nullopt;
    }
    auto text = path_safety::sid_text(sid);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

}  // namespace

std::optional<std::string> trusted_installer_sid() {
    // Filled once, on first need; a failed lookup is remembered and never retried.
    static const std::optional<std::string> cell = look_up_trusted_installer();
    return cell;
}

}  // namespace kavri
