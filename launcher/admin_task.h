#pragma once
// The product's scheduled administrator task: read through the Task Scheduler, verified to be
// exactly what the product's privileged side registers, and run in the caller's session.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/diagnostics/failure_code.h"
#include "core/result.h"

namespace kavri::launcher {

inline constexpr std::wstring_view kAdminRunArguments = L"--kavri-admin-run $(Arg0)";
inline constexpr int32_t kLogonInteractiveToken = 3;  // TASK_LOGON_INTERACTIVE_TOKEN
inline constexpr int32_t kRunLevelHighest = 1;        // TASK_RUNLEVEL_HIGHEST
inline constexpr uint32_t kSidTypeUser = 1;
inline constexpr uint32_t kSidTypeDomain = 3;

struct AccountLookup {
    std::string sid;
    std::string domain;
    uint32_t use = 0;  // SID_NAME_USE
};

// LookupAccountNameW on the local system.
Result<AccountLookup, FailureCode> lookup_account(std::string_view name);

using AccountLookupFn = std::function<Result<AccountLookup, FailureCode>(std::string_view)>;
// A user SID text as is; else the SID of the user account the name stands for.
Result<std::string, FailureCode> resolve_account_sid(std::string_view account);
Result<std::string, FailureCode> resolve_account_sid(std::string_view account,
                                                     const AccountLookupFn& lookup);

// "Kavri.{launch id}.{user SID}".
std::wstring admin_task_name(std::string_view launch_id, std::string_view user_sid);

// What is read from the registered task, its definition and principal before any check.
struct TaskFacts {
    std::wstring user_id;
    int32_t logon_type = 0;
    int32_t run_level = 0;
    int32_t action_count = 0;
    bool enabled = false;
};

struct ExecActionFacts {
    std::wstring path;
    std::wstring arguments;
};

// The Task Scheduler seen from after the task's facts were read: the one action, the session,
// and the run itself.
class AdminTaskAccess {
public:
    virtual ~AdminTaskAccess() = default;
    // The first action as an exec action, with its path and arguments.
    virtual Result<ExecActionFacts, FailureCode> exec_action() = 0;
    // Everything read for the checks can go.
    virtual void finish_reading() = 0;
    virtual Result<uint32_t, FailureCode> session_id() = 0;
    // RunEx with the request as the only parameter, in the given session.
    virtual Result<void, FailureCode> run(std::wstring_view request, uint32_t session) = 0;
};

// Every check in its order, then the run; nothing is run after a mismatch or in session 0.
Result<void, FailureCode> verify_and_run_task(const TaskFacts& facts, AdminTaskAccess& access,
                                              std::string_view user_sid,
                                              const std::wstring& copy_path,
                                              std::string_view request,
                                              const AccountLookupFn& lookup);

// The path check: same UTF-8 bytes once A-Z are folded to a-z, nothing else folded.
bool same_action_path(std::wstring_view action_path, std::wstring_view copy_path);

// Opens the task "Kavri.{launch id}.{user SID}" of the root folder, verifies it and runs it in the
// caller's session with the request as its parameter.
Result<void, FailureCode> run_admin_task(std::string_view launch_id, std::string_view user_sid,
                                         const std::wstring& copy_path, std::string_view request);

}  // namespace kavri::launcher
