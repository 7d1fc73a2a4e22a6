#pragma once
// Running an opened and verified registered task: in the given session, with the request as its
// only parameter, without waiting for it.
#include <windows.h>
#include <taskschd.h>

#include <cstdint>
#include <string_view>

#include "core/diagnostics/failure_code.h"
#include "core/result.h"

namespace kavri::launcher {

// Not in MinGW-w64's taskschd.h.
inline constexpr LONG kTaskRunUseSessionId = 4;  // TASK_RUN_USE_SESSION_ID

// IRegisteredTask::RunEx with a VT_BSTR of the request, TASK_RUN_USE_SESSION_ID, the session and
// no user. RunEx's failure gives its code; a success without a running task gives 0. The running
// task is released at once.
Result<void, FailureCode> run_registered_task(IRegisteredTask& task, std::wstring_view request,
                                              uint32_t session);

}  // namespace kavri::launcher
