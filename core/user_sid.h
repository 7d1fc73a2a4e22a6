#pragma once
#include <string_view>

#include "core/diagnostics/failure_code.h"
#include "core/result.h"

namespace kavri {

// Accepts only the canonical text of an ordinary user account's SID ("S-1-5-21-", "S-1-12-1-").
Result<void, FailureCode> check_user_sid(std::string_view text);

}  // namespace kavri
