// Starting a program for the signed-in user: never with the elevated half of a split token. An
// elevated launcher starts it as a child of the desktop shell, which runs with the standard half.
#include "launcher/standard_user.h"

#include "core/diagnostics/error_text.h"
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

// The shell's process as the parent of the start. Access denied gets one more attempt, and only
// with SeDebugPrivilege enabled.
Result<win::UniqueHandle, Message> open_shell_process(DWORD pid) {
    HANDLE process = ::OpenProcess(kShellProcessAccess, FALSE, pid);
    if (process != nullptr) return win::UniqueHandle(process);
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED) return err(windows_error_text(error));

    if (!enable_debug_privilege()) return err(windows_error_text(ERROR_ACCESS_DENIED));
    process = ::OpenProcess(kShellProcessAccess, FALSE, pid);
    if (process == nullptr) return err(last_windows_error_text());
    return win::UniqueHandle(process);
}

}  // namespace

Result<win::UniqueHandle, Message> start_as_standard_user(const std::wstring& executable,
                                                          const std::vector<std::string>& arguments) {
    auto elevation = launcher_elevation_type();
    if (!elevation) return err(std::move(elevation).error());
    if (*elevation != kElevationFull) {
        return spawn_process(executable, arguments, SpawnOptions{.user_environment = true});
    }

    auto pid = shell_process_id();
    if (!pid) return err(std::move(pid).error());
    auto shell = open_shell_process(*pid);
    if (!shell) return err(std::move(shell).error());
    if (auto token = open_user_shell_token(shell->get(), TOKEN_QUERY); !token) return err(std::move(token).error());
    // The child takes the shell's token; the shell's handle is closed after the start.
    return spawn_process(executable, arguments, SpawnOptions{.parent = shell->get(), .user_environment = true});
}

}  // namespace kavri::launcher
