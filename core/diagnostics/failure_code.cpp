/*
 * Reads the calling thread's own last-error value, so it must run on the thread whose call failed.
 */
#include "core/diagnostics/failure_code.h"

#include <windows.h>

namespace kavri {

FailureCode last_failure() { return failure_code_of(::GetLastError()); }

}  // namespace kavri
