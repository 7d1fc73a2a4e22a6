// Starting programs for the signed-in user, for real: under Wine every process has a full token
// whose linked token is the limited one, and a stand-in plays the desktop shell on the test display.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <map>
#include <string>

#include "core/i18n/catalog.h"
#include "core/user_sid.h"
#include "core/win/text.h"
#include "core/win/unique.h"
#include "launcher/standard_user.h"
#include "tests/support/desktop_shell.h"
#include "tests/support/display.h"
#include "tests/support/files.h"
#include "tests/support/limited_token.h"
#include "tests/support/own_process.h"
#include "tests/support/programs.h"
#include "tests/support/report.h"
#include "tests/support/scratch_folder.h"

using namespace kavri;
using namespace kavri::launcher;
using kavri::test::shell_pid;
using Shell = kavri::test::ShellStandIn;

namespace {

bool debug_privilege_enabled() {
    auto token = open_process_token(::GetCurrentProcess(), TOKEN_QUERY);
    return token && test::privilege_enabled(token->get(), L"SeDebugPrivilege");
}

// No token report was started: none runs now, and none ran, since one writes its report before it
// ends. Nothing here waits for a start that should not come.
bool nothing_started(const std::wstring& report) {
    win::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = ::Process32FirstW(snapshot.get(), &entry); ok; ok = ::Process32NextW(snapshot.get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, L"kavri-token-report.exe") == 0) return false;
    }
    return !test::file_exists(report);
}

}  // namespace

TEST(StandardUserToken, ReadsTheUserAndElevationOfAToken) {
    auto sid = current_user_sid();
    ASSERT_TRUE(sid.ok()) << sid.error();
    EXPECT_TRUE(check_user_sid(*sid).ok()) << *sid;

    auto token = open_process_token(::GetCurrentProcess(), TOKEN_QUERY);
    ASSERT_TRUE(token.ok()) << token.error();
    auto same = token_user_sid(token->get());
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(*same, *sid);

    // The limited half belongs to the same user and is not elevated.
    win::UniqueHandle limited = test::limited_primary_token();
    ASSERT_TRUE(limited.valid());
    auto limited_user = token_user_sid(limited.get());
    ASSERT_TRUE(limited_user.ok());
    EXPECT_EQ(*limited_user, *sid);
    auto limited_type = token_elevation_type(limited.get());
    ASSERT_TRUE(limited_type.ok());
    EXPECT_EQ(*limited_type, static_cast<DWORD>(TokenElevationTypeLimited));
}

TEST(StandardUserToken, FailedCallsGiveTheSystemsCode) {
    auto token = open_process_token(nullptr, TOKEN_QUERY);
    ASSERT_FALSE(token.ok());
    EXPECT_TRUE(token.error().ends_with("(0x80070006)")) << token.error();  // invalid handle

    auto type = token_elevation_type(nullptr);
    ASSERT_FALSE(type.ok());
    EXPECT_TRUE(type.error().ends_with("(0x80070006)")) << type.error();

    EXPECT_FALSE(token_user_sid(nullptr).ok());
}

// Not the full half of a split token: started directly, as the caller's child, with a fresh
// environment of the user rather than the caller's own.
TEST(StartAsStandardUser, LimitedCallerStartsDirectly) {
    ASSERT_EQ(shell_pid(), 0u) << "a desktop shell is already set";
    test::ScratchFolder scratch;
    const std::wstring report = scratch.child(L"child.txt");
    const std::wstring error = scratch.child(L"error.txt");
    test::RunOptions options;
    options.env = {L"KAVRI_TEST_MARKER=1"};
    auto driver = test::start_program(test::bin_path(L"kavri-standard-start.exe"),
                                      {error, test::bin_path(L"kavri-token-report.exe"), report},
                                      test::TokenKind::Limited, options);
    auto run = test::wait_program(driver, 60000);
    ASSERT_TRUE(run.started) << run.start_error;
    ASSERT_EQ(run.exit_code, 0u) << test::read_file(error);

    auto facts = test::report_facts(test::read_file(report));
    EXPECT_EQ(facts["elevation"], "3");
    EXPECT_EQ(facts["parent"], std::to_string(driver.pid));
    EXPECT_EQ(facts["user"], current_user_sid().value());
    EXPECT_EQ(facts["marker"], "0");
}

TEST(StartAsStandardUser, ElevatedCallerWithoutShellStartsNothing) {
    ASSERT_EQ(test::own_elevation_type(), static_cast<DWORD>(TokenElevationTypeFull));
    ASSERT_EQ(shell_pid(), 0u) << "a desktop shell is already set";
    test::ScratchFolder scratch;
    const std::wstring report = scratch.child(L"child.txt");
    auto started = start_as_standard_user(test::bin_path(L"kavri-token-report.exe"), {win::narrow(report)});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), localized_text("taskManager.noShell"));
    EXPECT_TRUE(nothing_started(report));
}

// The full half of a split token: the program becomes the shell's child and takes its token.
TEST(StartAsStandardUser, ElevatedCallerStartsAsTheShellsChild) {
    ASSERT_EQ(test::display_problem(), "");  // the shell stand-in needs a window
    ASSERT_EQ(test::own_elevation_type(), static_cast<DWORD>(TokenElevationTypeFull));
    Shell shell(test::TokenKind::Limited);
    ASSERT_TRUE(shell.ready()) << shell.state();

    test::ScratchFolder scratch;
    const std::wstring report = scratch.child(L"child.txt");
    auto started = start_as_standard_user(test::bin_path(L"kavri-token-report.exe"), {win::narrow(report)});
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_EQ(::WaitForSingleObject(started->get(), 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(started->get(), &code);
    ASSERT_EQ(code, 0u);

    auto facts = test::report_facts(test::read_file(report));
    EXPECT_EQ(facts["elevation"], "3");
    EXPECT_EQ(facts["parent"], std::to_string(shell.pid()));
    EXPECT_EQ(facts["user"], current_user_sid().value());
}

TEST(StartAsStandardUser, ElevatedShellIsNoStandardToken) {
    ASSERT_EQ(test::display_problem(), "");  // the shell stand-in needs a window
    Shell shell(test::TokenKind::Own);
    ASSERT_TRUE(shell.ready()) << shell.state();

    test::ScratchFolder scratch;
    const std::wstring report = scratch.child(L"child.txt");
    auto started = start_as_standard_user(test::bin_path(L"kavri-token-report.exe"), {win::narrow(report)});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), localized_text("taskManager.noStandardToken"));
    EXPECT_TRUE(nothing_started(report));
}

// A shell that refuses the open gets exactly one more try, with SeDebugPrivilege enabled, which
// stays enabled. Wine lets the privilege pass no process DACL, so there the second try fails too
// and its own error is the result.
TEST(StartAsStandardUser, RefusedShellOpenIsRetriedWithDebugPrivilege) {
    ASSERT_EQ(test::display_problem(), "");  // the shell stand-in needs a window
    ASSERT_FALSE(debug_privilege_enabled());
    Shell shell(test::TokenKind::Limited, {L"--refuse-create-process"});
    ASSERT_TRUE(shell.ready()) << shell.state();
    HANDLE probe = ::OpenProcess(0x101080, FALSE, shell.pid());
    ASSERT_EQ(probe, nullptr) << "the stand-in's process DACL is not enforced";
    ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    test::ScratchFolder scratch;
    const std::wstring report = scratch.child(L"child.txt");
    auto started = start_as_standard_user(test::bin_path(L"kavri-token-report.exe"), {win::narrow(report)});
    EXPECT_TRUE(debug_privilege_enabled());
    if (!started.ok()) {
        EXPECT_TRUE(started.error().ends_with("(0x80070005)")) << started.error();
        EXPECT_TRUE(nothing_started(report));
    }
}
