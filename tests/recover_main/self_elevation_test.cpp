// Self-elevation against a stand-in for the elevated instance: its exit code, the failure record
// that the product's maintenance helper may have left, and an instance that outlives the wait.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shellapi.h>

#include <regex>
#include <thread>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/win/text.h"
#include "recover/self_elevation.h"
#include "tests/restore/recover_fixture.h"
#include "tests/support/import_patch.h"

namespace kavri::recover {
namespace {

using test::PrivilegedFolder;

const std::wstring kErrorRecord = L"taskmgr-error.json";

std::wstring standin() { return test::bin_path(L"kavri-standin-elevated.exe"); }

// Maps success to empty text, so one EXPECT_EQ can check either outcome and prints the message
// when it differs.
std::string outcome(const Result<void, Message>& r) { return r ? std::string() : r.error(); }

// Joins the two FILETIME halves into one count of 100-nanosecond units, which set_last_write can
// shift by plain addition.
uint64_t now_units() {
    FILETIME t{};
    ::GetSystemTimePreciseAsFileTime(&t);
    return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

// The offset is relative to now, negative for the past; the file must already exist. A millisecond
// is 10,000 units, so -1000 moves the time back by 10,000,000 units, one second. The unsigned sum
// wraps to the right value for negative offsets.
void set_last_write(const std::wstring& name, int64_t offset_ms) {
    HANDLE f = ::CreateFileW(test::in_privileged(name).c_str(), FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    uint64_t t = now_units() + offset_ms * 10'000;
    FILETIME ft{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    ::SetFileTime(f, nullptr, nullptr, &ft);
    ::CloseHandle(f);
}

// A valid failure record of exactly `size` bytes (padded with blanks after the object).
std::string failure_record(const std::string& message, size_t size = 0) {
    std::string text = "{\"step\": \"helper\", \"message\": \"" + message + "\", \"reason\": \"\"}";
    if (size > text.size()) text.append(size - text.size(), ' ');
    return text;
}

class SelfElevation : public ::testing::Test {
protected:
    PrivilegedFolder folder;
    std::wstring report;

    // The process id keeps parallel test processes apart. An old report is deleted first, so a
    // test cannot read the output of an earlier run.
    void SetUp() override {
        wchar_t tmp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, tmp);
        report = std::wstring(tmp) + L"kavri-standin-" + std::to_wstring(::GetCurrentProcessId()) +
                 L".txt";
        ::DeleteFileW(report.c_str());
        ::SetEnvironmentVariableW(L"KAVRI_STANDIN_REPORT", report.c_str());
        ::SetEnvironmentVariableW(L"KAVRI_STANDIN_SLEEP_MS", nullptr);
        exit_with(0);
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(L"KAVRI_STANDIN_REPORT", nullptr);
        ::SetEnvironmentVariableW(L"KAVRI_STANDIN_EXIT", nullptr);
        ::SetEnvironmentVariableW(L"KAVRI_STANDIN_SLEEP_MS", nullptr);
        ::DeleteFileW(report.c_str());
    }
    void exit_with(uint32_t code) {
        ::SetEnvironmentVariableW(L"KAVRI_STANDIN_EXIT", std::to_wstring(code).c_str());
    }
    std::wstring report_text() {
        HANDLE f = ::CreateFileW(report.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return {};
        wchar_t buf[4096] = {};
        DWORD got = 0;
        ::ReadFile(f, buf, sizeof buf - sizeof(wchar_t), &got, nullptr);
        ::CloseHandle(f);
        return std::wstring(buf, got / sizeof(wchar_t));
    }
    Result<void, Message> run(DWORD wait_ms = kElevatedWaitMs) {
        return run_elevated_helper(standin(), L"--restore", wait_ms);
    }
};

// A valid, fresh record lies ready, yet success must not turn into its message.
TEST_F(SelfElevation, ExitCodeZeroIsSuccessWhateverRecordLies) {
    folder.write(kErrorRecord, failure_record("ignored"));
    EXPECT_EQ(outcome(run()), "");
}

// The report shows both the quoted argument and the working directory, which must be the system
// folder and not that of the test.
TEST_F(SelfElevation, StartsTheQuotedArgumentFromTheSystemFolder) {
    ASSERT_EQ(outcome(run()), "");
    std::wstring text = report_text();
    EXPECT_NE(text.find(L"\"--restore\"\n"), std::wstring::npos) << win::narrow(text);
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_NE(text.find(std::wstring(L"cwd=") + system + L"\n"), std::wstring::npos)
        << win::narrow(text);
}

TEST_F(SelfElevation, NonZeroExitWithoutRecordIsHelperFailed) {
    exit_with(1);
    EXPECT_EQ(outcome(run()), localized_text("taskManager.helperFailed"));
}

// A check that kept only the low byte, as some platforms do with exit codes, would take this for
// success.
TEST_F(SelfElevation, FullExitCodeCounts) {
    exit_with(0x20000000);  // the low 8 bits are 0
    EXPECT_EQ(outcome(run()), localized_text("taskManager.helperFailed"));
}

// Sits exactly on the size limit and one second inside the age limit. The expected text is UTF-8,
// so the escape in the record must have been decoded.
TEST_F(SelfElevation, FreshRecordOfTheLimitGivesItsMessage) {
    exit_with(1);
    folder.write(kErrorRecord, failure_record("the helper failed: \\u00e9", 8192));
    set_last_write(kErrorRecord, -1000);
    EXPECT_EQ(outcome(run()), "the helper failed: \xc3\xa9");
}

TEST_F(SelfElevation, RecordFromTheFutureCounts) {
    exit_with(3);
    folder.write(kErrorRecord, failure_record("later"));
    set_last_write(kErrorRecord, 3600 * 1000);
    EXPECT_EQ(outcome(run()), "later");
}

// age_ms is how old the record should look, as a positive number; the test negates it for
// set_last_write.
struct BadRecord {
    const char* name;
    std::string bytes;
    int64_t age_ms;
};

void PrintTo(const BadRecord& b, std::ostream* os) { *os << b.name; }

class RefusedRecord : public SelfElevation, public ::testing::WithParamInterface<BadRecord> {};

TEST_P(RefusedRecord, GivesHelperFailed) {
    exit_with(1);
    folder.write(kErrorRecord, GetParam().bytes);
    set_last_write(kErrorRecord, -GetParam().age_ms);
    EXPECT_EQ(outcome(run()), localized_text("taskManager.helperFailed"));
}

// Each case breaks one condition and keeps the others: one byte over 8192, three seconds old
// against a limit of two, an object without its reason, text that is no JSON, and a byte order
// mark before a valid object.
INSTANTIATE_TEST_SUITE_P(
    Records, RefusedRecord,
    ::testing::Values(BadRecord{"Oversized", failure_record("big", 8193), 0},
                      BadRecord{"Stale", failure_record("old"), 3000},
                      BadRecord{"Malformed", "{\"step\": \"helper\", \"message\": \"x\"}", 0},
                      BadRecord{"NotJson", "oops", 0},
                      BadRecord{"ByteOrderMark", "\xef\xbb\xbf" + failure_record("bom"), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfElevation, InstanceThatOutlivesTheWaitIsLeftRunning) {
    ::SetEnvironmentVariableW(L"KAVRI_STANDIN_SLEEP_MS", L"3000");
    EXPECT_EQ(outcome(run(300)), localized_text("taskManager.helperBusy"));
    EXPECT_EQ(report_text().find(L"done"), std::wstring::npos);
    for (int i = 0; i < 600 && report_text().find(L"done") == std::wstring::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(report_text().find(L"done"), std::wstring::npos) << "it ran on to its end";
}

// The message must end with the failure code in parentheses, in the HRESULT form of a Win32 error:
// code 2, file not found, would read (0x80070002).
TEST_F(SelfElevation, FailedStartGivesTheSystemText) {
    auto r = run_elevated_helper(test::bin_path(L"no-such-program.exe"), L"--restore");
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::regex_search(r.error(), std::regex("\\(0x8007[0-9A-F]{4}\\)$"))) << r.error();
}

// Leaving COM after a failed start may itself set the thread's last error; the start's own code
// is what the user must see. The test records what the shell answered and makes leaving COM
// overwrite the last error.
using ShellExecuteFn = BOOL WINAPI(SHELLEXECUTEINFOW*);
using UninitializeFn = void WINAPI();
ShellExecuteFn* g_real_shell_execute = nullptr;
UninitializeFn* g_real_uninitialize = nullptr;
DWORD g_start_error = ERROR_SUCCESS;
int g_uninitializations = 0;
constexpr DWORD kLeavingError = ERROR_BAD_ENVIRONMENT;  // 10: nothing a start answers

BOOL WINAPI recording_shell_execute(SHELLEXECUTEINFOW* info) {
    const BOOL started = g_real_shell_execute(info);
    g_start_error = ::GetLastError();
    ::SetLastError(g_start_error);
    return started;
}

void WINAPI uninitialize_setting_last_error() {
    g_real_uninitialize();
    ++g_uninitializations;
    ::SetLastError(kLeavingError);
}

TEST_F(SelfElevation, FailedStartShowsItsOwnCodeNotTheOneLeavingComSets) {
    const test::ImportPatch start("shell32.dll", "ShellExecuteExW",
                                  reinterpret_cast<void*>(&recording_shell_execute));
    const test::ImportPatch leave("ole32.dll", "CoUninitialize",
                                  reinterpret_cast<void*>(&uninitialize_setting_last_error));
    ASSERT_TRUE(start.active());
    ASSERT_TRUE(leave.active());
    g_real_shell_execute = start.original<ShellExecuteFn>();
    g_real_uninitialize = leave.original<UninitializeFn>();
    g_start_error = ERROR_SUCCESS;
    g_uninitializations = 0;

    // On a thread outside COM, so that the start's scope initialises COM and leaves it again.
    Result<void, Message> r = success<Message>();
    std::thread([&] { r = run_elevated_helper(test::bin_path(L"no-such-program.exe"), L"--restore"); })
        .join();
    ASSERT_EQ(g_uninitializations, 1) << "the start's COM scope did not reach the patched import";
    ASSERT_FALSE(r);
    // Wine's shell answers with the failure of its own error box (1400 without a display).
    ASSERT_NE(g_start_error, ERROR_SUCCESS);
    ASSERT_NE(g_start_error, kLeavingError);
    EXPECT_EQ(r.error(), windows_error_text(g_start_error));
}

// The start enters COM for the shell and leaves the thread's COM as it found it: balanced where
// it initialised it (also when the thread was already in that apartment), untouched where the
// thread is in the other one.
TEST_F(SelfElevation, LeavesTheThreadsComAsItFoundIt) {
    auto on_fresh_thread = [](auto body) {
        std::thread t(body);
        t.join();
    };
    on_fresh_thread([&] {
        EXPECT_EQ(outcome(run()), "");
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "left outside COM";
        ::CoUninitialize();
    });
    on_fresh_thread([&] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(outcome(run()), "");
        ::CoUninitialize();
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK)
            << "its second initialisation of the apartment was not balanced";
        ::CoUninitialize();
    });
    on_fresh_thread([&] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(outcome(run()), "");
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE)
            << "the thread's own apartment was left";
        ::CoUninitialize();
        ::CoUninitialize();
    });
}

TEST(ShippedWait, IsTwoMinutes) { EXPECT_EQ(kElevatedWaitMs, 120000u); }

}  // namespace
}  // namespace kavri::recover
