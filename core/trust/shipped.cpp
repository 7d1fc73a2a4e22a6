// The shipped programs trust exactly the accounts that the path-safety inspection names.
// This file is the seam's only definition in a shipped program.
#include <string_view>

namespace kavri {

bool is_extra_trusted_account(std::string_view /*sid_text*/) { return false; }

}  // namespace kavri
