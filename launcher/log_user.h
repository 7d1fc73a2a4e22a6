#pragma once
// The identity under which the diagnostic log touches the file system. Everything on the way to
// the log belongs to the signed-in user, while the launcher often runs with the full half of a
// split token: the log then works with that user's own rights, never with the elevated ones.
#include <windows.h>

#include <functional>

#include "core/message.h"
#include "core/result.h"
#include "launcher/standard_user.h"

namespace kavri::launcher {

// Exit code of a launcher that could not stop impersonating the user: it ends at once rather than
// go on with the user's rights. No mode of the launcher that logs ends with this code otherwise.
inline constexpr UINT kRevertFailedExitCode = ERROR_BAD_IMPERSONATION_LEVEL;  // 1346

// The calls that decide and set the identity; the shipped log uses the defaults.
struct LogUserCalls {
    std::function<Result<DWORD, Message>()> elevation_type = launcher_elevation_type;
    std::function<bool(HANDLE token)> impersonate = [](HANDLE token) {
        return ::SetThreadToken(nullptr, token) != FALSE;
    };
    std::function<bool()> revert = [] { return ::RevertToSelf() != FALSE; };
};

// Runs steps as the user whose profile holds the log. While the launcher's own token is the full
// half of a split token (elevation type 2), the thread impersonates a copy of the desktop shell's
// standard token of the same user for the whole of steps and reverts before returning; otherwise
// steps runs with the process's own identity. False, with steps not run, when the own elevation
// type cannot be read, no such user token is found or the impersonation fails.
// Steps run while impersonating: so only file calls of kernel32 belong there (folders, opens,
// handle checks, delete, append), never a library load, a shell or a COM call, which would run
// code of this process under the user's device map. A revert that fails ends the process at once
// with kRevertFailedExitCode, without running exit handlers or DLL detach code as the user.
bool run_as_log_user(const std::function<void()>& steps, const LogUserCalls& calls = {});

}  // namespace kavri::launcher
