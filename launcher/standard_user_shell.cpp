// The desktop shell of the launcher's own user: its window's process and the check of its token,
// shared by the window start and the log. How each opens the shell's process is its own.
#include "launcher/standard_user.h"

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"

namespace kavri::launcher {
namespace {

constexpr DWORD kElevationFull = TokenElevationTypeFull;  // 2

// The shell must run as the launcher's own user, and not with a full token itself.
Result<void, Message> check_shell_token(HANDLE shell_token) {
    auto own_token = open_process_token(::GetCurrentProcess(), TOKEN_QUERY);
    if (!own_token) return err(std::move(own_token).error());

    auto shell_user = token_user_sid(shell_token);
    if (!shell_user) return err(error_message(shell_user.error()));
    auto own_user = token_user_sid(own_token->get());
    if (!own_user) return err(error_message(own_user.error()));
    return check_shell_identity(*shell_user, *own_user, token_elevation_type(shell_token));
}

}  // namespace

Result<DWORD, Message> shell_process_id() {
    HWND shell = ::GetShellWindow();
    if (shell == nullptr) return err(localized_text("taskManager.noShell"));
    DWORD pid = 0;
    if (::GetWindowThreadProcessId(shell, &pid) == 0 || pid == 0) {
        return err(localized_text("taskManager.noShell"));
    }
    return pid;
}

Result<win::UniqueHandle, Message> open_user_shell_token(HANDLE shell_process, DWORD token_access) {
    auto token = open_process_token(shell_process, token_access);
    if (!token) return err(std::move(token).error());
    if (auto checked = check_shell_token(token->get()); !checked) return err(std::move(checked).error());
    return std::move(token).value();
}

Result<void, Message> check_shell_identity(std::string_view shell_user, std::string_view own_user,
                                           const Result<DWORD, Message>& shell_elevation) {
    // Another user's shell is refused as such, whatever its elevation type.
    if (shell_user != own_user) return err(localized_text("taskManager.noStandardToken"));
    if (!shell_elevation) return err(shell_elevation.error());
    if (*shell_elevation == kElevationFull) return err(localized_text("taskManager.noStandardToken"));
    return {};
}

}  // namespace kavri::launcher
