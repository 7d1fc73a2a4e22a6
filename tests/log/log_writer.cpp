// Writes lines with taskmgr_log, as the launcher does, from a process of the test's choosing (its
// token decides whether the log works with its own identity or as the signed-in user).
//   kavri-log-writer event detail [event detail ...]   one line per pair, in order
//   kavri-log-writer --count N event                   N lines "event: 0" to "event: N-1"
// Exit code 0, or 87 for other arguments. Whether a line was written is seen only in the log.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "core/win/text.h"
#include "launcher/taskmgr_log.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3) return 87;
    using kavri::win::narrow;
    if (std::wstring(argv[1]) == L"--count") {
        if (argc != 4) return 87;
        const int count = _wtoi(argv[2]);
        for (int i = 0; i < count; ++i) kavri::launcher::taskmgr_log(narrow(argv[3]), std::to_string(i));
        return 0;
    }
    if (argc % 2 == 0) return 87;
    for (int i = 1; i + 1 < argc; i += 2) kavri::launcher::taskmgr_log(narrow(argv[i]), narrow(argv[i + 1]));
    return 0;
}
