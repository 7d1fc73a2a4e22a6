#include "launcher/taskmgr_log.h"

#include <shlobj.h>

#include <cstdio>
#include <vector>

#include "core/fs/remove_file.h"
#include "core/win/text.h"
#include "core/win/unique.h"
#include "launcher/log_user.h"

namespace kavri::launcher {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Append only (FILE_GENERIC_WRITE without FILE_WRITE_DATA), and the attributes for the check.
constexpr DWORD kAppendAccess = 0x00120114 | FILE_READ_ATTRIBUTES;
// Held without delete sharing, so a checked folder cannot be moved or swapped for a link.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Creates the folder when missing and opens the object itself, accepted only when it is plain.
win::UniqueHandle open_log_folder(const std::wstring& path) {
    ::CreateDirectoryW(path.c_str(), nullptr);  // an existing folder is fine; a failure shows below
    win::UniqueHandle folder(::CreateFileW(path.c_str(), kFolderAccess, kFolderShare, nullptr,
                                           OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                           nullptr));
    if (folder && !handle_is_plain_log_object(folder.get())) folder.reset();
    return folder;
}

// A log above the limit is deleted before the append. A link of any kind is never deleted; the
// append refuses it too.
void apply_size_limit(const std::wstring& file) {
    win::UniqueHandle log(::CreateFileW(file.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                        kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!log) return;  // absent: nothing to check
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(log.get(), &info) || !is_plain_log_file(info)) return;
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > kLogSizeLimit) (void)remove_open_file(log.get());  // a failed delete is ignored
}

}  // namespace

bool is_plain_log_object(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0; }

bool is_plain_log_file(const BY_HANDLE_FILE_INFORMATION& info) {
    return is_plain_log_object(info.dwFileAttributes) && info.nNumberOfLinks <= 1;
}

bool handle_is_plain_log_object(HANDLE object) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(object, &info)) return false;
    return is_plain_log_object(info.dwFileAttributes);
}

bool handle_is_plain_log_file(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return false;
    return is_plain_log_file(info);
}

std::optional<std::wstring> log_local_app_data() {
    win::UniqueCoTaskMem<wchar_t> path;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, path.put()))) return std::nullopt;
    std::wstring text(path.get());
    if (!win::to_utf8(text)) return std::nullopt;
    return text;
}

std::optional<std::wstring> taskmgr_log_path() {
    auto base = log_local_app_data();
    if (!base) return std::nullopt;
    return *base + L"\\" + kApplicationId + L"\\logs\\diagnostics\\taskmgr.log";
}

std::string format_log_line(const SYSTEMTIME& t, std::string_view event, std::string_view detail) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", unsigned(t.wYear),
                  unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute),
                  unsigned(t.wSecond));
    std::string line(stamp);
    line.append(event);
    line += ": ";
    line.append(detail);
    line += '\n';
    return line;
}

void append_log_line(const std::wstring& local_app_data, std::string_view event, std::string_view detail,
                     const LogFoldersWatch& watch) {
    // Each folder is created, checked and held in turn, so the file's path runs only through
    // checked folders until the line is written.
    std::wstring path = local_app_data;
    std::vector<win::UniqueHandle> folders;
    for (const wchar_t* name : {kApplicationId, L"logs", L"diagnostics"}) {
        path += L'\\';
        path += name;
        win::UniqueHandle folder = open_log_folder(path);
        if (!folder) return;
        folders.push_back(std::move(folder));
    }
    path += L"\\taskmgr.log";
    if (watch) watch();

    apply_size_limit(path);

    win::UniqueHandle log(::CreateFileW(path.c_str(), kAppendAccess, kShareAll, nullptr, OPEN_ALWAYS,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!log || !handle_is_plain_log_file(log.get())) return;
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    const std::string line = format_log_line(now, event, detail);
    DWORD written = 0;
    // One write: concurrent launchers each land whole lines at the end. A failure is ignored.
    (void)::WriteFile(log.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void taskmgr_log(std::string_view event, std::string_view detail) {
    // The known-folder lookup runs shell code, which must not run while impersonating.
    const auto base = log_local_app_data();
    if (!base) return;
    (void)run_as_log_user([&] { append_log_line(*base, event, detail); });
}

}  // namespace kavri::launcher
