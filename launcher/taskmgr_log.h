#pragma once
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::launcher {

// The product's application identifier: names its per-user data folder under LocalAppData.
inline constexpr wchar_t kApplicationId[] = L"com.kavri.desktop";
inline constexpr unsigned long long kLogSizeLimit = 262144;  // a larger log is deleted first

// Appends "YYYY-MM-DD HH:MM:SS event: detail\n" to the per-user taskmgr.log. Best effort: never
// fails, never shows anything. LocalAppData is looked up first, with the process's own identity;
// then every file step runs as the log's user (run_as_log_user); without that user's token the
// line is not written.
void taskmgr_log(std::string_view event, std::string_view detail);

// The parts of it that tests look at.
// Told once the log's three folders are created, checked and held, before the size rule and the
// append; the shipped log passes none.
using LogFoldersWatch = std::function<void()>;
// The file steps of one line below the given LocalAppData folder, under the identity the caller
// has set: the folders, the size rule and the append. Only kernel32 file calls: the log's user may
// be impersonated meanwhile.
void append_log_line(const std::wstring& local_app_data, std::string_view event, std::string_view detail,
                     const LogFoldersWatch& watch = {});
// The process's own user's LocalAppData, or none when it is not found or is not valid UTF-16.
// Both halves of a split token have the same user, and so the same profile.
std::optional<std::wstring> log_local_app_data();
// LocalAppData\<application id>\logs\diagnostics\taskmgr.log of the process's own user, or none
// without LocalAppData.
std::optional<std::wstring> taskmgr_log_path();
std::string format_log_line(const SYSTEMTIME& time, std::string_view event, std::string_view detail);
// The launcher often runs elevated while the log lives in the user's writable profile: it never
// writes, creates or deletes through a junction or symbolic link planted there.
bool is_plain_log_object(DWORD attributes);
// The log file must also have no second name: through a hard link the append would land in a file
// outside the profile. Such a file is neither deleted nor appended to.
bool is_plain_log_file(const BY_HANDLE_FILE_INFORMATION& info);
// The same decisions on what an open handle holds (the object itself, never a link's target).
bool handle_is_plain_log_object(HANDLE object);
bool handle_is_plain_log_file(HANDLE file);

}  // namespace kavri::launcher
