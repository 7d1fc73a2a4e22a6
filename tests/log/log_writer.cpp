// Writes lines with taskmgr_log, as the launcher does, from a process of the test's choosing (its
// token decides whether the log works with its own identity or as the signed-in user).
//   kavri-log-writer event detail [event detail ...]   one line per pair, in order
//   kavri-log-writer --count N event                   N lines "event: 0" to "event: N-1"
//   kavri-log-writer --revert works|fails marker event detail
//       one line through run_as_log_user, whose revert of the impersonation works or fails; what
//       runs at the process's end (an exit handler, the detach code of kavri-detach-mark.dll)
//       writes its name to the marker file.
// Exit code 0, or 87 for other arguments. Whether a line was written is seen only in the log.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "core/win/text.h"
#include "launcher/log_user.h"
#include "launcher/taskmgr_log.h"

namespace {

const wchar_t* g_marker = nullptr;

void mark(const char* what) {
    if (g_marker == nullptr) return;
    HANDLE file = ::CreateFileW(g_marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, what, static_cast<DWORD>(std::char_traits<char>::length(what)), &written, nullptr);
    ::CloseHandle(file);
}

// kavri-detach-mark.dll beside this program, told to mark the process's end in the marker file.
bool load_detach_mark(const wchar_t* marker) {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4) return false;
    std::wstring dll(path, n);
    dll.resize(dll.rfind(L'\\') + 1);
    dll += L"kavri-detach-mark.dll";
    HMODULE mark_dll = ::LoadLibraryW(dll.c_str());
    if (mark_dll == nullptr) return false;
    using Mark = void (*)(const wchar_t*);
    auto mark_detach = reinterpret_cast<Mark>(reinterpret_cast<void*>(::GetProcAddress(mark_dll, "kavri_mark_detach")));
    if (mark_detach == nullptr) return false;
    mark_detach(marker);
    return true;
}

int log_with_revert(bool revert_works, const wchar_t* marker, const std::string& event,
                    const std::string& detail) {
    using namespace kavri::launcher;
    g_marker = marker;
    std::atexit([] { mark("exit handler\n"); });
    if (!load_detach_mark(marker)) return 2;
    const auto local_app_data = log_local_app_data();
    if (!local_app_data) return 2;
    LogUserCalls calls;
    if (!revert_works) calls.revert = [] { return false; };
    (void)run_as_log_user([&] { append_log_line(*local_app_data, event, detail); }, calls);
    return 0;
}

}  // namespace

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
    if (std::wstring(argv[1]) == L"--revert") {
        if (argc != 6) return 87;
        const std::wstring how = argv[2];
        if (how != L"works" && how != L"fails") return 87;
        return log_with_revert(how == L"works", argv[3], narrow(argv[4]), narrow(argv[5]));
    }
    if (argc % 2 == 0) return 87;
    for (int i = 1; i + 1 < argc; i += 2) kavri::launcher::taskmgr_log(narrow(argv[i]), narrow(argv[i + 1]));
    return 0;
}
