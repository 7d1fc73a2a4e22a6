#pragma once
// The native Task Manager start, and its one retry when Windows asks for elevation.
#include <functional>
#include <string>

#include "launcher/spawn.h"

namespace kavri::launcher {

// ERROR_ELEVATION_REQUIRED: the program asks for more rights than the caller has. MinGW-w64's
// headers do not name it.
inline constexpr DWORD kElevationRequired = 740;

// A debug start of the program with no arguments, detached at once and neither waited for nor
// watched; with the given environment block in place of the launcher's own when there is one.
Result<void, SpawnFailure> start_detached(const std::wstring& executable, const wchar_t* environment);

// One start of the native Task Manager, as start_detached makes it.
using NativeStart = std::function<Result<void, SpawnFailure>(const wchar_t* environment)>;

// The start with the launcher's environment. When Windows refuses it because the program asks for
// elevation (kElevationRequired), once more with the launcher's environment and the
// RunAsInvoker layer. A failure gives the first start's text.
Result<void, Message> start_allowing_invoker_retry(const NativeStart& start);

}  // namespace kavri::launcher
