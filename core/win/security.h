#pragma once
// Security descriptors from SDDL.
#include <string_view>

#include "core/diagnostics/failure_code.h"
#include "core/result.h"
#include "core/win/unique.h"

namespace kavri::win {

// Self-relative descriptor (SDDL revision 1), freed with LocalFree; fails with the failure code
// of GetLastError.
Result<UniqueSecurityDescriptor, FailureCode> sddl_to_descriptor(std::string_view sddl);

}  // namespace kavri::win
