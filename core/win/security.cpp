/*
 * Turns SDDL text into a binary security descriptor: the text is converted to UTF-16, Windows
 * parses it, and the returned wrapper owns the memory Windows allocated.
 */
#include "core/win/security.h"

#include <sddl.h>

#include "core/win/text.h"

namespace kavri::win {

Result<UniqueSecurityDescriptor, FailureCode> sddl_to_descriptor(std::string_view sddl) {
    auto wide = to_utf16(sddl);
    if (!wide) return err(wide.error());
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(wide->c_str(), SDDL_REVISION_1, &sd,
                                                                nullptr)) {
        return err(last_failure());
    }
    return UniqueSecurityDescriptor(sd);
}

}  // namespace kavri::win
