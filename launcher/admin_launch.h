#pragma once
// The hand-over of the administrator start-up to the elevated administrator copy.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics/failure_code.h"
#include "core/result.h"
#include "core/win/unique.h"

namespace kavri::launcher {

inline constexpr uint32_t kAdminReadyTimeoutMs = 15000;

struct AdminEvents {
    win::UniqueHandle commit;
    win::UniqueHandle ready;
    win::UniqueHandle done;
};

struct AdminLaunchRequest {
    std::string nonce;
    uint32_t pid = 0;
    uint64_t created = 0;
    bool hidden = false;
    bool updated = false;
};

// Compact JSON: {"nonce":"…","pid":N,"created":N,"hidden":B,"updated":B,"task_manager":null}.
std::string admin_request_json(const AdminLaunchRequest& request);
// Each byte as two lower-case hexadecimal digits.
std::string hex_encode(std::string_view bytes);

// Starts the elevated copy with the request: the shipped programs always pass run_admin_task.
using AdminTaskRunner = std::function<Result<void, FailureCode>(
    std::string_view launch_id, std::string_view user_sid, const std::wstring& copy_path,
    std::string_view request)>;

// "Local\Kavri.Admin.{nonce}.{suffix}", refused with 183 when the name exists already.
Result<win::UniqueHandle, FailureCode> create_admin_event(std::string_view nonce,
                                                          std::string_view suffix);
// Events, request, the task run and the wait for "ready".
Result<AdminEvents, FailureCode> launch_admin_copy(std::string_view launch_id,
                                                   const std::vector<std::string>& options,
                                                   const AdminTaskRunner& run_task);
// Signals "commit"; the events are closed either way. Nothing waits for "done".
Result<void, FailureCode> commit_admin_launch(AdminEvents events);

// run_admin_startup with the step that runs the task given.
uint32_t run_admin_startup_with(const std::vector<std::string>& arguments,
                                const AdminTaskRunner& run_task);

}  // namespace kavri::launcher
