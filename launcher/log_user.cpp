#include "launcher/log_user.h"

#include "core/win/unique.h"
#include "launcher/standard_user.h"

namespace kavri::launcher {
namespace {

constexpr DWORD kElevationFull = TokenElevationTypeFull;  // 2
// Duplicating the shell's token, and what the impersonation and the known-folder lookup need.
constexpr DWORD kShellTokenAccess = TOKEN_QUERY | TOKEN_DUPLICATE;
constexpr DWORD kUserTokenAccess = TOKEN_QUERY | TOKEN_IMPERSONATE;

// The desktop shell's standard token of the launcher's own user, duplicated for impersonation.
// Not the linked token: an elevated caller without SeTcbPrivilege gets that one only at
// identification level, which no file open accepts.
win::UniqueHandle signed_in_user_token() {
    auto shell = find_user_shell(kShellTokenAccess);
    if (!shell) return {};
    HANDLE raw = nullptr;
    if (!::DuplicateTokenEx(shell->token.get(), kUserTokenAccess, nullptr, SecurityImpersonation,
                            TokenImpersonation, &raw)) {
        return {};
    }
    return win::UniqueHandle(raw);
}

// The thread impersonates the user from construction to destruction. A revert that fails ends the
// process: nothing after it may run with the user's rights.
class Impersonation {
public:
    explicit Impersonation(HANDLE token) : active_(::SetThreadToken(nullptr, token) != FALSE) {}
    Impersonation(const Impersonation&) = delete;
    Impersonation& operator=(const Impersonation&) = delete;
    ~Impersonation() {
        if (active_ && !::RevertToSelf()) ::ExitProcess(kRevertFailedExitCode);
    }
    bool active() const { return active_; }

private:
    bool active_;
};

}  // namespace

bool run_as_log_user(const std::function<void(HANDLE user_token)>& steps) {
    auto elevation = launcher_elevation_type();
    if (!elevation) return false;  // not known to be unelevated: the elevated rights stay unused
    if (*elevation != kElevationFull) {
        steps(nullptr);
        return true;
    }

    win::UniqueHandle user = signed_in_user_token();
    if (!user) return false;
    Impersonation as_user(user.get());
    if (!as_user.active()) return false;
    steps(user.get());
    return true;
}

}  // namespace kavri::launcher
