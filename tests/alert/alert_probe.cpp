// Shows the error message box with its one argument as the message, then exits with 0.
#include <windows.h>
#include <shellapi.h>

#include "core/win/text.h"
#include "service/taskmgr/alert.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    const std::string message = argv && argc > 1 ? kavri::win::narrow(argv[1]) : std::string();
    ::LocalFree(argv);
    kavri::taskmgr::show_alert(message);
    return 0;
}
