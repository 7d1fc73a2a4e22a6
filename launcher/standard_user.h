#pragma once
// The launcher's own token, and starting programs for the signed-in user with standard rights.
#include <windows.h>

#include <string>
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

// The desktop shell of the launcher's own user: its process (SYNCHRONIZE |
// PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_CREATE_PROCESS) and its token, opened with
// token_access (at least TOKEN_QUERY). Accepted only when the shell runs as the launcher's own user
// and not with the full half of a split token: its token is then that user's standard token.
struct UserShell {
    win::UniqueHandle process;
    win::UniqueHandle token;
};
Result<UserShell, Message> find_user_shell(DWORD token_access);

// Never with the elevated half of a split token. The caller owns the process handle.
Result<win::UniqueHandle, Message> start_as_standard_user(const std::wstring& executable,
                                                          const std::vector<std::string>& arguments);

}  // namespace kavri::launcher
