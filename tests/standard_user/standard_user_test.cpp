// Starting programs for the signed-in user, for real: under Wine every process has a full token
// whose linked token is the limited one, and a stand-in plays the desktop shell on the test display.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/user_sid.h"
#include "core/win/text.h"
#include "core/win/unique.h"
#include "launcher/standard_user.h"
#include "tests/support/another_user.h"
#include "tests/support/desktop_shell.h"
#include "tests/support/display.h"
#include "tests/support/files.h"
#include "tests/support/import_patch.h"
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

// The text of a SID of the NT authority (S-1-5-...) with these sub-authorities, as Windows writes it.
std::string built_sid(std::initializer_list<DWORD> sub_authorities) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    alignas(8) unsigned char buffer[SECURITY_MAX_SID_SIZE];
    PSID sid = buffer;
    if (!::InitializeSid(sid, &nt, static_cast<BYTE>(sub_authorities.size()))) return {};
    DWORD i = 0;
    for (DWORD value : sub_authorities) *::GetSidSubAuthority(sid, i++) = value;
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return {};
    std::string out = win::narrow(text);
    ::LocalFree(text);
    return out;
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
    // The user read through an explicit token handle must match the one current_user_sid()
    // reports.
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
    // The code in the text is an HRESULT made from a Win32 error: 0x8007 in the high half and the
    // error, here 6, in the low half.
    ASSERT_FALSE(token.ok());
    EXPECT_TRUE(token.error().ends_with("(0x80070006)")) << token.error();  // invalid handle

    auto type = token_elevation_type(nullptr);
    ASSERT_FALSE(type.ok());
    EXPECT_TRUE(type.error().ends_with("(0x80070006)")) << type.error();

    EXPECT_FALSE(token_user_sid(nullptr).ok());
}

// Which shell token is the user's standard token: the same user (the SID texts equal in full) and
// not the full half of a split token. Another user's shell is refused whatever its token.
TEST(StandardUserToken, ShellTokenMustBeTheSameUsersStandardToken) {
    const std::string own = built_sid({21, 1111, 2222, 3333, 1001});
    ASSERT_EQ(own, "S-1-5-21-1111-2222-3333-1001");
    const Message refused = localized_text("taskManager.noStandardToken");
    const Message unreadable = windows_error_text(ERROR_ACCESS_DENIED);
    struct Case {
        const char* name;
        std::string shell;
        Result<DWORD, Message> elevation;
        std::optional<Message> refusal;  // none: accepted
    };
    const Case cases[] = {
        {"same user, limited", own, DWORD{TokenElevationTypeLimited}, std::nullopt},
        {"same user, default", own, DWORD{TokenElevationTypeDefault}, std::nullopt},
        {"same user, full", own, DWORD{TokenElevationTypeFull}, refused},
        {"same user, type unreadable", own, err(unreadable), unreadable},
        {"another user", built_sid({21, 4444, 5555, 6666, 1001}), DWORD{TokenElevationTypeLimited}, refused},
        {"another user, type unreadable", built_sid({21, 4444, 5555, 6666, 1001}), err(unreadable), refused},
        {"last sub-authority differs", built_sid({21, 1111, 2222, 3333, 1002}), DWORD{TokenElevationTypeLimited},
         refused},
        {"last sub-authority a prefix", built_sid({21, 1111, 2222, 3333, 100}), DWORD{TokenElevationTypeLimited},
         refused},
        {"one sub-authority fewer", built_sid({21, 1111, 2222, 3333}), DWORD{TokenElevationTypeLimited}, refused},
        {"one sub-authority more", built_sid({21, 1111, 2222, 3333, 1001, 7}), DWORD{TokenElevationTypeLimited},
         refused},
    };
    for (const auto& c : cases) {
        const auto decided = check_shell_identity(c.shell, own, c.elevation);
        if (!c.refusal) {
            EXPECT_TRUE(decided.ok()) << c.name << ": " << decided.error();
        } else {
            EXPECT_FALSE(decided.ok()) << c.name;
            if (!decided.ok()) {
                EXPECT_EQ(decided.error(), *c.refusal) << c.name;
            }
        }
    }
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

// A shell that does not hold the user's standard token starts nothing: its own token is the full
// half of a split token, or it runs as another user, as with an elevation that took an
// administrator's credentials on a standard user's desktop.
TEST(StartAsStandardUser, ShellWithoutTheUsersStandardTokenStartsNothing) {
    ASSERT_EQ(test::display_problem(), "");  // the shell stand-in needs a window
    struct Case {
        const char* name;
        test::TokenKind token;
        bool another_user;
    };
    const Case cases[] = {
        {"the shell's token is the full half", test::TokenKind::Own, false},
        {"the shell runs as another user", test::TokenKind::Limited, true},
    };
    for (const auto& c : cases) {
        Shell shell(c.token);
        ASSERT_TRUE(shell.ready()) << c.name << ": " << shell.state();

        test::ScratchFolder scratch;
        const std::wstring report = scratch.child(L"child.txt");
        std::optional<test::AnotherUsersTokens> another;
        if (c.another_user) {
            another.emplace();
            ASSERT_TRUE(another->active()) << c.name;
        }
        auto started = start_as_standard_user(test::bin_path(L"kavri-token-report.exe"), {win::narrow(report)});
        if (another) {
            EXPECT_GT(test::AnotherUsersTokens::others_reported(), 0) << c.name << ": the shell's user was not read";
        }
        another.reset();
        if (started.ok()) ::WaitForSingleObject(started->get(), 30000);
        ASSERT_FALSE(started.ok()) << c.name;
        EXPECT_EQ(started.error(), localized_text("taskManager.noStandardToken")) << c.name;
        EXPECT_TRUE(nothing_started(report)) << c.name;
    }
}

namespace {

// Opens of the shell's process with the window start's access, counted. In the row that asks for
// it, the second one fails with another code than access denied, which Wine never answers there.
// Every other open (the test's own probe, the support code) passes through unchanged.
constexpr DWORD kWindowStartAccess = 0x101080;  // SYNCHRONIZE | QUERY_LIMITED_INFORMATION | CREATE_PROCESS
decltype(::OpenProcess)* g_real_open_process = nullptr;
DWORD g_shell_process_id = 0;
DWORD g_second_open_error = 0;
int g_shell_opens = 0;

HANDLE WINAPI counting_open_process(DWORD access, BOOL inherit, DWORD pid) {
    if (pid == g_shell_process_id && access == kWindowStartAccess && ++g_shell_opens > 1 && g_second_open_error) {
        ::SetLastError(g_second_open_error);
        return nullptr;
    }
    return g_real_open_process(access, inherit, pid);
}

}  // namespace

// A shell that refuses the open gets exactly one more try, with SeDebugPrivilege enabled, which
// stays enabled; when the second try fails, its own error is the result. Wine lets the privilege
// pass no process DACL, so there the real second try is refused too. Both rows share one process:
// the privilege stays enabled once the first has run.
TEST(StartAsStandardUser, RefusedShellOpenIsRetriedWithDebugPrivilege) {
    ASSERT_EQ(test::display_problem(), "");  // the shell stand-in needs a window
    ASSERT_FALSE(debug_privilege_enabled());
    struct Case {
        const char* name;
        DWORD second_error;  // 0: the second open is the real one
        const char* ends_with;
    };
    const Case cases[] = {
        {"the second open is refused too", 0, "(0x80070005)"},
        {"the second open fails otherwise", ERROR_INVALID_PARAMETER, "(0x80070057)"},
    };
    for (const auto& c : cases) {
        Shell shell(test::TokenKind::Limited, {L"--refuse-create-process"});
        ASSERT_TRUE(shell.ready()) << c.name << ": " << shell.state();
        HANDLE probe = ::OpenProcess(kWindowStartAccess, FALSE, shell.pid());
        ASSERT_EQ(probe, nullptr) << "the stand-in's process DACL is not enforced";
        ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

        test::ScratchFolder scratch;
        const std::wstring report = scratch.child(L"child.txt");
        g_shell_process_id = shell.pid();
        g_second_open_error = c.second_error;
        g_shell_opens = 0;
        Result<win::UniqueHandle, Message> started = err(Message{});
        {
            const test::ImportPatch patch("kernel32.dll", "OpenProcess",
                                          reinterpret_cast<void*>(&counting_open_process));
            ASSERT_TRUE(patch.active());
            g_real_open_process = patch.original<decltype(::OpenProcess)>();
            started = start_as_standard_user(test::bin_path(L"kavri-token-report.exe"), {win::narrow(report)});
        }
        EXPECT_TRUE(debug_privilege_enabled()) << c.name;
        EXPECT_EQ(g_shell_opens, 2) << c.name;
        if (started.ok() && c.second_error == 0) {
            // Windows lets SeDebugPrivilege pass the shell's DACL.
            ::WaitForSingleObject(started->get(), 30000);
            continue;
        }
        ASSERT_FALSE(started.ok()) << c.name;
        EXPECT_TRUE(started.error().ends_with(c.ends_with)) << c.name << ": " << started.error();
        EXPECT_TRUE(nothing_started(report)) << c.name;
    }
}
