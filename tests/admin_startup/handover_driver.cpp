// Runs the administrator start-up with its arguments, with the stand-in copy started in place of
// the scheduled task (Wine cannot run a task): the copy gets "--kavri-admin-run" and the request
// as the task's action would give them. Exits with the start-up's exit code.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/win/text.h"
#include "launcher/admin_launch.h"

namespace {

kavri::Result<void, kavri::FailureCode> start_copy_in_place_of_the_task(
    std::string_view, std::string_view, const std::wstring& copy_path, std::string_view request) {
    std::wstring command = L"\"" + copy_path + L"\" --kavri-admin-run " + kavri::win::widen(request);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(copy_path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &si, &pi)) {
        return kavri::err(kavri::last_failure());
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return {};
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(kavri::win::narrow(argv[i]));
    ::LocalFree(argv);
    ::ExitProcess(kavri::launcher::run_admin_startup_with(arguments, start_copy_in_place_of_the_task));
}
