// Keeps the Wine session's desktop alive, with its display, for the whole session. Wine ends an
// idle desktop, and the next program that needs one makes it anew from its own environment: a
// program started without DISPLAY then leaves every later window of the session without a
// graphics driver. A window held here keeps the first desktop in use until the session ends.
// Usage: kavri-desktop-keeper <ready file>; the file is written once the window exists.
// Exit codes: 0 closed, 2 no window (the desktop has no display), 3 the ready file failed.
#include <windows.h>

namespace {

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    if (__argc < 2) return 3;
    WNDCLASSW cls{};
    cls.lpfnWndProc = window_proc;
    cls.hInstance = instance;
    cls.lpszClassName = L"KavriDesktopKeeper";
    ::RegisterClassW(&cls);
    // Never shown: it only has to belong to the desktop.
    HWND window = ::CreateWindowExW(0, cls.lpszClassName, L"desktop keeper", WS_OVERLAPPED, 0, 0, 1,
                                    1, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 2;

    HANDLE ready = ::CreateFileW(__wargv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    ::WriteFile(ready, "ready\n", 6, &written, nullptr);
    ::CloseHandle(ready);

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    return 0;
}
