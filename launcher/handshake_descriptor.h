#pragma once
// The descriptor of the handshake events: SYSTEM and Administrators all rights, the user
// synchronize and modify-state, medium integrity no-write-up.
#include <string>
#include <string_view>

#include "core/diagnostics/failure_code.h"
#include "core/result.h"
#include "core/win/unique.h"

namespace kavri::launcher {

inline constexpr std::string_view kHandshakeSddlTemplate =
    "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100083;;;{})S:(ML;;NW;;;ME)";

std::string handshake_sddl(std::string_view user_sid);
Result<win::UniqueSecurityDescriptor, FailureCode> handshake_descriptor(std::string_view user_sid);

}  // namespace kavri::launcher
