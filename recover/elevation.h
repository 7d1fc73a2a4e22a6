#pragma once

namespace kavri::recover {

// The one test of administrator rights in the recovery program: true when this process's token
// is elevated. Any failure counts as not elevated; asked afresh on every call.
bool is_elevated();

}  // namespace kavri::recover
