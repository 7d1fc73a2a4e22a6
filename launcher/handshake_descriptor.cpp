/*
 * Puts the user's SID text into the template's "{}" slot, then has the finished SDDL string
 * converted to a security descriptor.
 */
#include "launcher/handshake_descriptor.h"

#include "core/win/security.h"

namespace kavri::launcher {

std::string handshake_sddl(std::string_view user_sid) {
    std::string sddl(kHandshakeSddlTemplate);
    sddl.replace(sddl.find("{}"), 2, user_sid);
    return sddl;
}

Result<win::UniqueSecurityDescriptor, FailureCode> handshake_descriptor(std::string_view user_sid) {
    return win::sddl_to_descriptor(handshake_sddl(user_sid));
}

}  // namespace kavri::launcher
