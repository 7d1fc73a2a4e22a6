#include "tests/support/display.h"

#include <windows.h>

namespace kavri::test {

std::string display_problem() {
    wchar_t display[64] = {};
    if (::GetEnvironmentVariableW(L"DISPLAY", display, 64) == 0) {
        return "DISPLAY is not set: run this test program on the session's display";
    }
    // Wine refuses every window when the desktop was made without a graphics driver.
    HWND probe = ::CreateWindowExW(0, L"STATIC", L"display probe", WS_POPUP, 0, 0, 1, 1, nullptr,
                                   nullptr, nullptr, nullptr);
    if (probe == nullptr) {
        return "no window can be created: the desktop has no display (error " +
               std::to_string(::GetLastError()) + ")";
    }
    ::DestroyWindow(probe);
    return {};
}

}  // namespace kavri::test
