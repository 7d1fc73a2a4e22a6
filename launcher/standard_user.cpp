// Starting a program for the signed-in user: never with the elevated half of a split token. An
// elevated launcher starts it as a child of the desktop shell, which runs with the standard half.
#include "launcher/standard_user.h"

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "launcher/spawn.h"

namespace kavri::launcher {
namespace {

constexpr DWORD kElevationFull = TokenElevationTypeFull;  // 2
// SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_CREATE_PROCESS
constexpr DWORD kShellProcessAccess = 0x101080;

// Enabled for the rest of the process once it succeeds; never switched off again.
bool enable_debug_privilege() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return false;
    win::UniqueHandle token(raw);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    if (!::LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &privileges.Privileges[0].Luid)) return false;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // Success with ERROR_NOT_ALL_ASSIGNED means the token does not hold the privilege.
    if (!::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr)) return false;
    return ::GetLastError() == ERROR_SUCCESS;
}

Result<win::UniqueHandle, Message> open_shell_process() {
    HWND shell = ::GetShellWindow();
    if (shell == nullptr) return err(localized_text("taskManager.noShell"));
    DWORD pid = 0;
    if (::GetWindowThreadProcessId(shell, &pid) == 0 || pid == 0) {
        return err(localized_text("taskManager.noShell"));
    }

    HANDLE process = ::OpenProcess(kShellProcessAccess, FALSE, pid);
    if (process != nullptr) return win::UniqueHandle(process);
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED) return err(windows_error_text(error));

    // One more attempt, and only with SeDebugPrivilege enabled.
    if (!enable_debug_privilege()) return err(windows_error_text(ERROR_ACCESS_DENIED));
    process = ::OpenProcess(kShellProcessAccess, FALSE, pid);
    if (process == nullptr) return err(last_windows_error_text());
    return win::UniqueHandle(process);
}

// The shell must run as the launcher's own user, and not with a full token itself.
Result<void, Message> check_shell_token(HANDLE shell_token) {
    auto own_token = open_process_token(::GetCurrentProcess(), TOKEN_QUERY);
    if (!own_token) return err(std::move(own_token).error());

    auto shell_user = token_user_sid(shell_token);
    if (!shell_user) return err(error_message(shell_user.error()));
    auto own_user = token_user_sid(own_token->get());
    if (!own_user) return err(error_message(own_user.error()));
    if (*shell_user != *own_user) return err(localized_text("taskManager.noStandardToken"));

    auto shell_elevation = token_elevation_type(shell_token);
    if (!shell_elevation) return err(std::move(shell_elevation).error());
    if (*shell_elevation == kElevationFull) return err(localized_text("taskManager.noStandardToken"));
    return {};
}

}  // namespace

Result<UserShell, Message> find_user_shell(DWORD token_access) {
    auto process = open_shell_process();
    if (!process) return err(std::move(process).error());
    auto token = open_process_token(process->get(), token_access);
    if (!token) return err(std::move(token).error());
    if (auto checked = check_shell_token(token->get()); !checked) return err(std::move(checked).error());
    return UserShell{std::move(process).value(), std::move(token).value()};
}

Result<win::UniqueHandle, Message> start_as_standard_user(const std::wstring& executable,
                                                          const std::vector<std::string>& arguments) {
    auto elevation = launcher_elevation_type();
    if (!elevation) return err(std::move(elevation).error());
    if (*elevation != kElevationFull) {
        return spawn_process(executable, arguments, SpawnOptions{.user_environment = true});
    }

    auto shell = find_user_shell(TOKEN_QUERY);
    if (!shell) return err(std::move(shell).error());
    shell->token.reset();
    // The child takes the shell's token; the shell's handle is closed after the start.
    return spawn_process(executable, arguments,
                         SpawnOptions{.parent = shell->process.get(), .user_environment = true});
}

}  // namespace kavri::launcher
