#include "launcher/log_user.h"

#include "core/win/unique.h"

namespace kavri::launcher {
namespace {

constexpr DWORD kElevationFull = TokenElevationTypeFull;  // 2
// Reading the shell's token is all the log needs of its process: no PROCESS_CREATE_PROCESS, and so
// no retry with SeDebugPrivilege, which would stay enabled in the token that the native Task
// Manager inherits.
constexpr DWORD kShellProcessAccess = PROCESS_QUERY_LIMITED_INFORMATION;
// Duplicating the shell's token, and what the impersonation needs.
constexpr DWORD kShellTokenAccess = TOKEN_QUERY | TOKEN_DUPLICATE;
constexpr DWORD kUserTokenAccess = TOKEN_QUERY | TOKEN_IMPERSONATE;

// The desktop shell's standard token of the launcher's own user, duplicated for impersonation.
// Not the linked token: an elevated caller without SeTcbPrivilege gets that one only at
// identification level, which no file open accepts.
win::UniqueHandle signed_in_user_token() {
    auto pid = shell_process_id();
    if (!pid) return {};
    win::UniqueHandle shell(::OpenProcess(kShellProcessAccess, FALSE, *pid));
    if (!shell) return {};
    auto token = open_user_shell_token(shell.get(), kShellTokenAccess);
    if (!token) return {};
    HANDLE raw = nullptr;
    if (!::DuplicateTokenEx(token->get(), kUserTokenAccess, nullptr, SecurityImpersonation,
                            TokenImpersonation, &raw)) {
        return {};
    }
    return win::UniqueHandle(raw);
}

// The thread impersonates the user from construction to destruction. A revert that fails ends the
// process on the spot: nothing after it may run with the user's rights, neither the caller's code
// nor the exit handlers and DLL detach code that ExitProcess would run.
class Impersonation {
public:
    Impersonation(HANDLE token, const LogUserCalls& calls) : calls_(calls), active_(calls.impersonate(token)) {}
    Impersonation(const Impersonation&) = delete;
    Impersonation& operator=(const Impersonation&) = delete;
    ~Impersonation() {
        if (active_ && !calls_.revert()) ::TerminateProcess(::GetCurrentProcess(), kRevertFailedExitCode);
    }
    bool active() const { return active_; }

private:
    const LogUserCalls& calls_;
    bool active_;
};

}  // namespace

bool run_as_log_user(const std::function<void()>& steps, const LogUserCalls& calls) {
    auto elevation = calls.elevation_type();
    if (!elevation) return false;  // not known to be unelevated: the elevated rights stay unused
    if (*elevation != kElevationFull) {
        steps();
        return true;
    }

    win::UniqueHandle user = signed_in_user_token();
    if (!user) return false;
    Impersonation as_user(user.get(), calls);
    if (!as_user.active()) return false;
    steps();
    return true;
}

}  // namespace kavri::launcher
