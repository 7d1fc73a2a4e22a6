// taskmgr_log writing the real per-user log of the test prefix, from a writer process that runs
// with the limited half of the split token: the log then works with the process's own identity.
// (With the full half it works as the signed-in user: log_user_test.cpp.)
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "core/win/text.h"
#include "launcher/taskmgr_log.h"
#include "tests/support/import_patch.h"
#include "tests/support/limited_token.h"
#include "tests/support/scratch_folder.h"

using namespace kavri;
using namespace kavri::launcher;

namespace {

std::wstring writer() { return test::bin_path(L"kavri-log-writer.exe"); }

// One line per event and detail, written by the writer with the limited token.
void log_limited(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::vector<std::wstring> args;
    for (const auto& [event, detail] : lines) {
        args.push_back(win::widen(event));
        args.push_back(win::widen(detail));
    }
    const auto run = test::run_program_limited(writer(), args);
    ASSERT_TRUE(run.started) << run.start_error;
    ASSERT_EQ(run.exit_code, 0u);
}
void log_limited(const std::string& event, const std::string& detail) { log_limited({{event, detail}}); }

// The one group captures what follows the time stamp. The newline is part of the pattern, so a
// line cut off before its end does not match.
const std::regex kLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ([^\n]*)\n)");

// Binary mode keeps carriage returns visible to the tests. A file that cannot be opened reads as
// an empty string.
std::string read_all(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content. Binary mode writes each byte as given, so the file size is exactly
// bytes.size(), which the tests around the size limit depend on.
void write_all(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Cuts the content into lines and drops the time stamps, so that tests can compare text that does
// not depend on the clock. A malformed line fails the test but is still returned.
std::vector<std::string> events_and_details(const std::string& content) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        // The piece keeps its newline because kLine requires it; a last piece without one runs to
        // the end of the content and fails the match.
        std::string line = content.substr(pos, end == std::string::npos ? end : end - pos + 1);
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, kLine)) << line.substr(0, 200);
        // After a failed match m is empty, so the raw line is returned and shows up in the
        // caller's comparison.
        out.push_back(m.size() > 1 ? m[1].str() : line);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

// Wine maps the read-only attribute to the Unix mode bits, which an account such as root writes
// through; Windows refuses to open a read-only file for writing.
bool read_only_files_are_writable(const std::wstring& folder) {
    // The probe file lies beside the log, so the folder must exist already; callers run prepare
    // first.
    const std::wstring probe = folder + L"\\read-only-probe.tmp";
    write_all(probe, "x");
    ::SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
    // OPEN_EXISTING makes the result depend on the read-only file just written, never on a new
    // one.
    HANDLE h = ::CreateFileW(probe.c_str(), FILE_APPEND_DATA, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool writable = h != INVALID_HANDLE_VALUE;
    // The attribute is cleared before the deletion because DeleteFileW refuses a read-only file.
    if (writable) ::CloseHandle(h);
    ::SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(probe.c_str());
    return writable;
}

// Gives each test a state without any application folder and removes what the test left. The tests
// work on the path that taskmgr_log itself uses, so two runs at once under one account would
// disturb each other.
class Log : public ::testing::Test {
protected:
    void SetUp() override {
        auto path = taskmgr_log_path();
        ASSERT_TRUE(path.has_value());
        file_ = *path;
        // Three steps up from the file: diagnostics, then logs, then the application's own folder.
        app_folder_ = std::filesystem::path(file_).parent_path().parent_path().parent_path();
        clear();
    }
    void TearDown() override { clear(); }
    // The attribute is reset first, since a read-only log can block the removal. With an error
    // code, remove_all reports a failure there instead of throwing.
    void clear() {
        if (std::filesystem::exists(file_)) ::SetFileAttributesW(file_.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::error_code ec;
        std::filesystem::remove_all(app_folder_, ec);
    }
    // Puts a log with known bytes in place before the call under test, creating the folders that
    // clear removed.
    void prepare(const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(file_).parent_path());
        write_all(file_, bytes);
    }

    std::wstring file_;
    std::filesystem::path app_folder_;
};

TEST_F(Log, CreatesItsFoldersAndWritesOneLine) {
    wchar_t* local = nullptr;
    ASSERT_EQ(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local), S_OK);
    const std::wstring base = local;
    ::CoTaskMemFree(local);
    EXPECT_EQ(file_, base + L"\\" + kApplicationId + L"\\logs\\diagnostics\\taskmgr.log");
    ASSERT_FALSE(std::filesystem::exists(app_folder_));

    SYSTEMTIME before{};
    ::GetLocalTime(&before);
    log_limited("enable check failed", "access denied");
    const std::string content = read_all(file_);
    EXPECT_EQ(events_and_details(content), std::vector<std::string>{"enable check failed: access denied"});
    char date[16];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u", before.wYear, before.wMonth, before.wDay);
    EXPECT_EQ(content.substr(0, 10), date);  // local time (a run across midnight aside)
}

TEST_F(Log, AppendsLinesUnchangedWithoutCarriageReturns) {
    const std::string utf8 = "\xE6\x8B\x92\xE7\xBB\x9D\xE8\xAE\xBF\xE9\x97\xAE: \"quoted\"\ttab";
    log_limited({{"Kavri launch failed; opening Windows Task Manager", "timeout"},
                 {"interface activation failed", ""},
                 {"Windows Task Manager launch failed", utf8}});
    const std::string content = read_all(file_);
    EXPECT_EQ(content.find('\r'), std::string::npos);
    EXPECT_NE(content.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(events_and_details(content),
              (std::vector<std::string>{"Kavri launch failed; opening Windows Task Manager: timeout",
                                        "interface activation failed: ",
                                        "Windows Task Manager launch failed: " + utf8}));
}

TEST_F(Log, KeepsAFileAtTheLimitAndRestartsOneAbove) {
    const std::string at_limit(kLogSizeLimit, 'x');
    prepare(at_limit);
    log_limited("event", "kept");
    std::string content = read_all(file_);
    ASSERT_GT(content.size(), at_limit.size());
    EXPECT_TRUE(content.compare(0, at_limit.size(), at_limit) == 0);
    EXPECT_EQ(events_and_details(content.substr(at_limit.size())), std::vector<std::string>{"event: kept"});

    prepare(std::string(kLogSizeLimit + 1, 'x'));
    log_limited("event", "restarted");
    EXPECT_EQ(events_and_details(read_all(file_)), std::vector<std::string>{"event: restarted"});
}

TEST_F(Log, ReadOnlyLogUnderTheLimitLosesTheLineAndStaysAsItWas) {
    prepare("old line\n");
    const std::wstring folder = std::filesystem::path(file_).parent_path().wstring();
    if (read_only_files_are_writable(folder)) GTEST_SKIP() << "this account writes read-only files";
    ASSERT_TRUE(::SetFileAttributesW(file_.c_str(), FILE_ATTRIBUTE_READONLY));
    log_limited("event", "lost");
    EXPECT_EQ(read_all(file_), "old line\n");
}

TEST_F(Log, ReadOnlyLogAboveTheLimitIsRemovedTheSecondWay) {
    const std::string oversized(kLogSizeLimit + 1, 'x');
    prepare(oversized);
    const std::wstring folder = std::filesystem::path(file_).parent_path().wstring();
    const bool writable = read_only_files_are_writable(folder);
    ASSERT_TRUE(::SetFileAttributesW(file_.c_str(), FILE_ATTRIBUTE_READONLY));
    log_limited("event", "after read-only");
    const std::string content = read_all(file_);
    if (content.size() < oversized.size()) {
        // Windows: removed ignoring the read-only attribute, then the new file holds the line.
        EXPECT_EQ(events_and_details(content), std::vector<std::string>{"event: after read-only"});
        return;
    }
    // Wine does not implement the removal that ignores the attribute: the file stays as it was,
    // or, for an account that writes read-only files, gains the line.
    ASSERT_TRUE(content.compare(0, oversized.size(), oversized) == 0);
    const std::string rest = content.substr(oversized.size());
    if (writable && !rest.empty()) {
        EXPECT_EQ(events_and_details(rest), std::vector<std::string>{"event: after read-only"});
    } else {
        EXPECT_TRUE(rest.empty()) << rest.substr(0, 200);
    }
}

// Wine computes the end of file itself for an append-only handle, so two writers racing can land
// on the same offset and one line is overwritten; Windows appends atomically.
bool running_under_wine() {
    // Wine's ntdll exports wine_get_version and the one of Windows does not. GetModuleHandleW adds
    // no reference, so there is nothing to release.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Several launchers of the same user logging at once.
TEST_F(Log, ConcurrentWritersEachLandWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kLines = 40;
    std::vector<test::StartedProgram> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.push_back(test::start_program(
            writer(), {L"--count", std::to_wstring(kLines), L"writer " + std::to_wstring(t)},
            test::TokenKind::Limited));
    }
    for (auto& w : writers) {
        const auto run = test::wait_program(w, 120000);
        ASSERT_TRUE(run.started) << run.start_error;
        ASSERT_EQ(run.exit_code, 0u);
    }
    const std::string content = read_all(file_);
    const bool wine = running_under_wine();
    std::vector<std::string> lines;
    if (wine) {
        // Under Wine a racing line can be overwritten or cut: keep the whole ones only.
        std::istringstream in(content);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            line += '\n';
            if (std::regex_match(line, m, kLine)) lines.push_back(m[1].str());
        }
        ASSERT_GE(lines.size(), size_t(kThreads * kLines * 9 / 10));
    } else {
        lines = events_and_details(content);
        ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    }
    std::vector<int> last(kThreads, -1);
    for (const auto& line : lines) {
        int t = -1, i = -1;
        if (wine && std::sscanf(line.c_str(), "writer %d: %d", &t, &i) != 2) continue;
        if (!wine) {
            ASSERT_EQ(std::sscanf(line.c_str(), "writer %d: %d", &t, &i), 2) << line;
        }
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_GT(i, last[t]) << "lines of one writer out of order";
        last[t] = i;
    }
}

TEST_F(Log, AFileWhereAFolderBelongsLosesTheLine) {
    std::filesystem::create_directories(app_folder_);
    write_all((app_folder_ / "logs").wstring(), "not a folder");
    log_limited("event", "lost");
    EXPECT_EQ(read_all((app_folder_ / "logs").wstring()), "not a folder");
}

DWORD link_count(const std::wstring& path) {
    HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    return ok ? info.nNumberOfLinks : 0;
}

// A second name for the log, planted by the user, would carry the line into a file outside the
// profile, or let the size rule delete it: such a log is neither appended to nor deleted.
TEST_F(Log, HardLinkedLogIsNeitherAppendedToNorDeleted) {
    const std::string kinds[] = {"under the limit\n", std::string(kLogSizeLimit + 1, 'x')};
    for (const std::string& content : kinds) {
        test::ScratchFolder outside;
        const std::wstring target = outside.child(L"elsewhere.txt");
        write_all(target, content);
        std::filesystem::create_directories(std::filesystem::path(file_).parent_path());
        ::DeleteFileW(file_.c_str());
        ASSERT_TRUE(::CreateHardLinkW(file_.c_str(), target.c_str(), nullptr)) << ::GetLastError();
        ASSERT_EQ(link_count(file_), 2u);

        log_limited("event", "through a hard link");
        EXPECT_EQ(link_count(file_), 2u) << content.size();
        EXPECT_TRUE(read_all(target) == content) << content.size();
    }
}

// The log's three folders, from the top.
std::vector<std::filesystem::path> log_folders(const std::filesystem::path& app_folder) {
    return {app_folder, app_folder / "logs", app_folder / "logs" / "diagnostics"};
}

// Each checked folder stays held, without delete sharing, until the line is written: none can be
// moved away meanwhile (and a link put in its place).
TEST_F(Log, CheckedFoldersAreHeldUntilTheLineIsWritten) {
    const auto local_app_data = log_local_app_data();
    ASSERT_TRUE(local_app_data.has_value());
    for (const auto& folder : log_folders(app_folder_)) {
        clear();
        const std::wstring away = folder.wstring() + L".moved";
        bool watched = false, moved = false;
        DWORD error = 0;
        append_log_line(*local_app_data, "event", "held", [&] {
            watched = true;
            moved = ::MoveFileW(folder.c_str(), away.c_str()) != FALSE;
            error = ::GetLastError();
            if (moved) ::MoveFileW(away.c_str(), folder.c_str());
        });
        std::error_code ec;
        std::filesystem::remove_all(away, ec);
        ASSERT_TRUE(watched) << folder;
        EXPECT_FALSE(moved) << folder;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << folder;
        EXPECT_EQ(events_and_details(read_all(file_)), std::vector<std::string>{"event: held"}) << folder;
    }
}

// The folder that GetFileInformationByHandle reports as a reparse point, by its file id.
struct FileId {
    DWORD volume = 0, high = 0, low = 0;
};
FileId g_reparse_point;
test::ImportPatch* g_file_information = nullptr;

BOOL WINAPI information_with_reparse_point(HANDLE object, LPBY_HANDLE_FILE_INFORMATION info) {
    const BOOL ok = g_file_information->original<decltype(::GetFileInformationByHandle)>()(object, info);
    if (ok && info->dwVolumeSerialNumber == g_reparse_point.volume && info->nFileIndexHigh == g_reparse_point.high &&
        info->nFileIndexLow == g_reparse_point.low) {
        info->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    return ok;
}

std::optional<FileId> file_id(const std::filesystem::path& path) {
    HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// A folder of the log that is a junction or a folder link is not written through: no line, and
// nothing is created below it. Wine reports no reparse point, so the handle's answer is patched.
TEST_F(Log, FolderThatIsAReparsePointStopsTheLine) {
    const auto local_app_data = log_local_app_data();
    ASSERT_TRUE(local_app_data.has_value());
    const auto folders = log_folders(app_folder_);
    const std::filesystem::path below[] = {folders[1], folders[2], file_};
    for (size_t i = 0; i < folders.size(); ++i) {
        clear();
        std::filesystem::create_directories(folders[i]);
        const auto id = file_id(folders[i]);
        ASSERT_TRUE(id.has_value()) << folders[i];
        g_reparse_point = *id;
        test::ImportPatch patch("kernel32.dll", "GetFileInformationByHandle",
                                reinterpret_cast<void*>(&information_with_reparse_point));
        ASSERT_TRUE(patch.active());
        g_file_information = &patch;
        bool watched = false;
        append_log_line(*local_app_data, "event", "through a link", [&] { watched = true; });
        g_file_information = nullptr;
        EXPECT_FALSE(watched) << folders[i];
        EXPECT_FALSE(std::filesystem::exists(below[i])) << folders[i];
    }
}

TEST(LogLine, DateAndTimeZeroPaddedWithoutDayOfWeekOrMilliseconds) {
    SYSTEMTIME t{};
    t.wYear = 2025, t.wMonth = 3, t.wDay = 7, t.wHour = 9, t.wMinute = 5, t.wSecond = 3;
    // Both are set to values that would show in the text if the format used them.
    t.wDayOfWeek = 5, t.wMilliseconds = 999;
    EXPECT_EQ(format_log_line(t, "enable check failed", "timeout"),
              "2025-03-07 09:05:03 enable check failed: timeout\n");
    // An empty detail keeps the colon and the space, so the separator is there in every line.
    EXPECT_EQ(format_log_line(t, "event", ""), "2025-03-07 09:05:03 event: \n");
    t.wYear = 987, t.wMonth = 12, t.wDay = 31, t.wHour = 23, t.wMinute = 59, t.wSecond = 59;
    EXPECT_EQ(format_log_line(t, "e", "d"), "0987-12-31 23:59:59 e: d\n");
    // Four digits are a minimum width for the year, so a fifth is written and not cut off.
    t.wYear = 10000, t.wMonth = 1, t.wDay = 1, t.wHour = 0, t.wMinute = 0, t.wSecond = 0;
    EXPECT_EQ(format_log_line(t, "e", "d"), "10000-01-01 00:00:00 e: d\n");
}

// Wine cannot make a junction or symbolic link, so the refusal is shown on attributes; what a
// handle holds is read from the handle itself.
TEST(LogSafety, RefusesEveryReparsePoint) {
    struct Case {
        DWORD attributes;
        bool plain;
    };
    const Case cases[] = {
        {FILE_ATTRIBUTE_NORMAL, true},
        {FILE_ATTRIBUTE_ARCHIVE, true},
        {FILE_ATTRIBUTE_DIRECTORY, true},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, true},
        {FILE_ATTRIBUTE_REPARSE_POINT, false},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, false},  // junction, folder link
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, false},    // file link
    };
    // The reparse flag decides alone: a directory passes, and the same directory with the flag is
    // refused.
    for (const auto& c : cases) EXPECT_EQ(is_plain_log_object(c.attributes), c.plain) << c.attributes;
}

TEST(LogSafety, ReadsTheDecisionFromTheHandle) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
    // FILE_FLAG_OPEN_REPARSE_POINT makes the handle stand for a link itself and not for its
    // target.
    HANDLE folder = ::CreateFileW(temp, FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(handle_is_plain_log_object(folder));
    ::CloseHandle(folder);
    EXPECT_FALSE(handle_is_plain_log_object(INVALID_HANDLE_VALUE));  // unreadable: not written
    EXPECT_FALSE(handle_is_plain_log_object(nullptr));
}

}  // namespace
