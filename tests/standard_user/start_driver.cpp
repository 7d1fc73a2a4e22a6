// Runs start_as_standard_user from a process of the test's choosing (its token decides the route).
// Arguments: error file, executable, its arguments. Exit code 0 when the program was started (the
// driver waits up to 60 s for it), 1 with the error text written to the error file.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/win/text.h"
#include "launcher/standard_user.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3) return 87;
    std::vector<std::string> arguments;
    for (int i = 3; i < argc; ++i) arguments.push_back(kavri::win::narrow(argv[i]));
    auto started = kavri::launcher::start_as_standard_user(argv[2], arguments);
    if (started) {
        ::WaitForSingleObject(started->get(), 60000);
        return 0;
    }
    HANDLE file = ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, started.error().data(), static_cast<DWORD>(started.error().size()), &written, nullptr);
    ::CloseHandle(file);
    return 1;
}
