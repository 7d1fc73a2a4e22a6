#pragma once
#include <string>

namespace kavri {

// A finished, human-readable text (localized, or worded by Windows), UTF-8. Travels between the
// operations of a Task Manager start or a recovery run; only the top of a mode shows it.
using Message = std::string;

}  // namespace kavri
