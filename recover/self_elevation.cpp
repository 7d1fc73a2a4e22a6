#include "recover/self_elevation.h"

#include <shellapi.h>

#include <optional>
#include <vector>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/path_safety.h"
#include "core/win/com_scope.h"
#include "core/win/unique.h"
#include "recover/failure_record.h"
#include "service/taskmgr/quote.h"

namespace kavri::recover {
namespace {

// 0x70 is the structure's size in a 64-bit build, so a 32-bit build or a different packing stops
// here at compile time.
static_assert(sizeof(SHELLEXECUTEINFOW) == 0x70);

// Joins the halves into one count of 100-nanosecond units, so that times can be subtracted and
// compared as integers.
uint64_t filetime_units(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

uint64_t precise_now() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    return filetime_units(now);
}

// The failure record's bytes when it is fresh, small enough and readable; nothing otherwise.
// It is not inspected: its message is only shown, never acted on.
std::optional<std::string> read_fresh_failure_record(uint64_t launch_time) {
    auto folder = privileged_folder();
    if (!folder) return std::nullopt;
    std::wstring path = *folder + L"\\" + kFailureRecordFileName;
    // One handle for the metadata and the read, following links.
    win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (!failure_record_usable(size, filetime_units(info.ftLastWriteTime), launch_time))
        return std::nullopt;

    // Read to the end, but never past the limit: a record that grew meanwhile is refused too.
    std::string bytes;
    char buf[4096];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        bytes.append(buf, got);
        // Tested after the append, so the string can pass the limit by at most one buffer of 4096
        // bytes before it is refused.
        if (bytes.size() > kFailureRecordLimit) return std::nullopt;
    }
    return bytes;
}

}  // namespace

bool failure_record_usable(uint64_t size, uint64_t last_write, uint64_t launch_time) {
    if (size > kFailureRecordLimit) return false;
    // The units are unsigned, so an unguarded subtraction could wrap to a huge time and refuse
    // every record. With a margin of 10, a launch at 100 accepts a write at 90 but not at 89, and
    // a launch at 5 gives 0.
    uint64_t earliest = launch_time > kFreshnessMargin ? launch_time - kFreshnessMargin : 0;
    return last_write >= earliest;
}

Message helper_failure_message(uint64_t launch_time) {
    if (auto bytes = read_fresh_failure_record(launch_time)) {
        if (auto failure = parse_failure_record(*bytes)) return failure_message(std::move(*failure));
    }
    return localized_text("taskManager.helperFailed");
}

Result<void, Message> run_elevated_helper(const std::wstring& exe, const std::wstring& argument,
                                          DWORD wait_ms) {
    const uint64_t launch_time = precise_now();
    std::wstring parameters = taskmgr::quote_argument(argument);

    wchar_t system_folder[kSystemFolderBuffer] = {};
    UINT length = ::GetSystemDirectoryW(system_folder, kSystemFolderBuffer);
    if (length == 0 || length >= kSystemFolderBuffer)
        return err(localized_text("taskManager.noSystemDirectory"));

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = exe.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = system_folder;
    // Shown normally: Windows gives the start-up show state to the instance's first window, its
    // error box, which must not stay hidden while it waits for a click.
    info.nShow = SW_SHOWNORMAL;
    BOOL started = FALSE;
    DWORD start_error = ERROR_SUCCESS;
    {
        // As ShellExecuteExW asks: a verb may be carried out by a shell extension. Failing to
        // initialise is no reason not to try the start.
        win::ComScope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        started = ::ShellExecuteExW(&info);
        if (!started) start_error = ::GetLastError();  // before COM is left
    }
    // A declined elevation ends here too, as the system's text for ERROR_CANCELLED.
    if (!started) return err(windows_error_text(start_error));
    if (info.hProcess == nullptr) return err(localized_text("taskManager.helperNotStarted"));
    win::UniqueHandle process(info.hProcess);

    // Not ended in time, or the wait failed: it is left running, never terminated.
    if (::WaitForSingleObject(process.get(), wait_ms) != WAIT_OBJECT_0)
        return err(localized_text("taskManager.helperBusy"));
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code)) return err(last_windows_error_text());
    if (code == 0) return success<Message>();
    return err(helper_failure_message(launch_time));
}

Result<std::wstring, Message> own_executable_path() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return err(io_error_text(::GetLastError()));
        // A truncated path returns the full buffer size, so only a smaller count is complete. The
        // buffer doubles from 260 up to 33280, the first size past 32768, and that attempt is the
        // last.
        if (n < buf.size()) return std::wstring(buf.data(), n);
        if (buf.size() >= 32768) return err(io_error_text(ERROR_INSUFFICIENT_BUFFER));
        buf.resize(buf.size() * 2);  // truncated: try again with room
    }
}

Result<void, Message> self_elevate() {
    auto exe = own_executable_path();
    if (!exe) return err(std::move(exe.error()));
    return run_elevated_helper(*exe, L"--restore");
}

}  // namespace kavri::recover
