#pragma once
// The identity under which the diagnostic log touches the file system. Everything on the way to
// the log belongs to the signed-in user, while the launcher often runs with the full half of a
// split token: the log then works with that user's own rights, never with the elevated ones.
#include <windows.h>

#include <functional>

namespace kavri::launcher {

// Exit code of a launcher that could not stop impersonating the user: it ends at once rather than
// go on with the user's rights. No mode of the launcher that logs ends with this code otherwise.
inline constexpr UINT kRevertFailedExitCode = ERROR_BAD_IMPERSONATION_LEVEL;  // 1346

// Runs steps as the user whose profile holds the log, and gives it the token for the known-folder
// lookup. While the launcher's own token is the full half of a split token (elevation type 2),
// that is the desktop shell's standard token of the same user as an impersonation token: the
// thread impersonates it for the whole of steps and reverts before returning. Otherwise steps runs
// with the process's own identity and gets no token. False, with steps not run, when the own
// token cannot be read or no such user token is found.
bool run_as_log_user(const std::function<void(HANDLE user_token)>& steps);

}  // namespace kavri::launcher
