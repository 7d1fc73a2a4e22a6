#pragma once
// The launcher's own token, and starting programs for the signed-in user with standard rights.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics/failure_code.h"
#include "core/message.h"
#include "core/result.h"
#include "core/win/unique.h"

namespace kavri::launcher {

Result<std::string, FailureCode> current_user_sid();
Result<std::string, FailureCode> token_user_sid(HANDLE token);
Result<win::UniqueHandle, Message> open_process_token(HANDLE process, DWORD access);
Result<DWORD, Message> token_elevation_type(HANDLE token);
// The elevation type of the launcher's own token (TokenElevationTypeFull: the full half of a split
// token).
Result<DWORD, Message> launcher_elevation_type();

// The desktop shell of the launcher's own user, as the window start and the log both look for it.
// The process id behind the shell window, or "taskManager.noShell".
Result<DWORD, Message> shell_process_id();
// The token of the shell's process (opened with at least PROCESS_QUERY_LIMITED_INFORMATION), opened
// with token_access (at least TOKEN_QUERY). Accepted only when the shell runs as the launcher's own
// user and not with the full half of a split token: it is then that user's standard token.
Result<win::UniqueHandle, Message> open_user_shell_token(HANDLE shell_process, DWORD token_access);
// The decision on that token, from what was read of it: its user's SID text, the launcher's own,
// and its elevation type (or the error of reading it). Nothing when the SID texts are equal and
// the type is not TokenElevationTypeFull; else "taskManager.noStandardToken", or the reading's
// error for a shell of the same user.
Result<void, Message> check_shell_identity(std::string_view shell_user, std::string_view own_user,
                                           const Result<DWORD, Message>& shell_elevation);

// Never with the elevated half of a split token. The caller owns the process handle. With the full
// half it starts the program as the shell's child: it opens the shell's process with SYNCHRONIZE |
// PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_CREATE_PROCESS, and after access denied once more
// with SeDebugPrivilege enabled, which then stays enabled.
Result<win::UniqueHandle, Message> start_as_standard_user(const std::wstring& executable,
                                                          const std::vector<std::string>& arguments);

}  // namespace kavri::launcher
