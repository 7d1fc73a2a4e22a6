// Plays the desktop shell: a window registered with SetShellWindow, until it is closed.
// "--refuse-create-process": its process DACL refuses PROCESS_CREATE_PROCESS to everyone.
// "--mark-token": enables SeShutdownPrivilege in its own token, a mark that only this shell's token
// (and copies of it) carries.
// Exit codes: 0 closed, 2 no window, 3 SetShellWindow refused (another shell is set), 4 the
// process DACL could not be set, 5 the token could not be marked.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cwchar>

// Exported by user32 but not declared by every SDK's headers.
extern "C" __declspec(dllimport) BOOL WINAPI SetShellWindow(HWND window);

namespace {

constexpr UINT_PTR kGiveUpTimer = 1;
constexpr UINT kGiveUpMs = 120000;  // never outlive a test run

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_TIMER:
            ::DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, w, l);
    }
}

bool refuse_create_process() {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;0x80;;;WD)(A;;GA;;;WD)", SDDL_REVISION_1,
                                                               &sd, nullptr)) {
        return false;
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    const DWORD status = ::SetSecurityInfo(::GetCurrentProcess(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, dacl, nullptr);
    ::LocalFree(sd);
    return status == ERROR_SUCCESS;
}

bool mark_token() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool ok = ::LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid) &&
                    ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                    ::GetLastError() == ERROR_SUCCESS;
    ::CloseHandle(token);
    return ok;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
    if (std::wcsstr(command_line, L"--refuse-create-process") && !refuse_create_process()) return 4;
    if (std::wcsstr(command_line, L"--mark-token") && !mark_token()) return 5;
    WNDCLASSW cls{};
    cls.lpfnWndProc = window_proc;
    cls.hInstance = instance;
    cls.lpszClassName = L"KavriShellStandIn";
    ::RegisterClassW(&cls);
    HWND window = ::CreateWindowExW(0, cls.lpszClassName, L"shell", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                    nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 2;
    if (!::SetShellWindow(window)) return 3;
    ::SetTimer(window, kGiveUpTimer, kGiveUpMs, nullptr);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return 0;
}
