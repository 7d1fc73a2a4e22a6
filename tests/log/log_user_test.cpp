// The log of a launcher that runs with the full half of a split token, as every process does under
// Wine: it works as the signed-in user, with the desktop shell's standard token, or writes nothing.
// Wine checks no file access against a token, so what is looked at is which token was in force.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics/error_text.h"
#include "core/win/text.h"
#include "launcher/log_user.h"
#include "launcher/standard_user.h"
#include "launcher/taskmgr_log.h"
#include "tests/support/another_user.h"
#include "tests/support/desktop_shell.h"
#include "tests/support/files.h"
#include "tests/support/limited_token.h"
#include "tests/support/own_process.h"
#include "tests/support/programs.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/trace.h"

using namespace kavri;
using namespace kavri::launcher;
using namespace kavri::test;

namespace {

// The shell stand-in enables this privilege in its own token: only copies of that token carry it.
constexpr wchar_t kShellMark[] = L"SeShutdownPrivilege";

// What the calling thread impersonates at this moment.
struct ThreadToken {
    DWORD open_error = 0;  // ERROR_NO_TOKEN when the thread impersonates nobody
    std::string user;
    DWORD elevation_type = 0;
    DWORD token_type = 0;
    DWORD level = 0;
    bool marked = false;
};

ThreadToken thread_token() {
    ThreadToken facts;
    HANDLE raw = nullptr;
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &raw)) {
        facts.open_error = ::GetLastError();
        return facts;
    }
    win::UniqueHandle token(raw);
    facts.user = token_user_sid(token.get()).ok() ? *token_user_sid(token.get()) : "";
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenElevationType, &facts.elevation_type, sizeof(DWORD), &size);
    ::GetTokenInformation(token.get(), TokenType, &facts.token_type, sizeof(DWORD), &size);
    ::GetTokenInformation(token.get(), TokenImpersonationLevel, &facts.level, sizeof(DWORD), &size);
    facts.marked = privilege_enabled(token.get(), kShellMark);
    return facts;
}

std::string log_content() { return read_file(taskmgr_log_path().value_or(L"")); }

// The lines added to the log since `before` (a log that restarted holds only new lines).
std::vector<std::string> added_lines(const std::string& before) {
    const std::string after = log_content();
    const bool appended = after.size() >= before.size() && after.compare(0, before.size(), before) == 0;
    std::istringstream in(appended ? after.substr(before.size()) : after);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 20 ? line.substr(20) : line);
    return lines;
}

class LogUser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(display_problem(), "");  // the shell stand-in needs a window
        ASSERT_EQ(own_elevation_type(), static_cast<DWORD>(TokenElevationTypeFull));
        ASSERT_EQ(shell_pid(), 0u) << "a desktop shell is already set";
    }
};

}  // namespace

// The file steps run inside the impersonation of a copy of the shell's own token: its user, not
// elevated, an impersonation token at impersonation level, and gone again when the steps have
// returned.
TEST_F(LogUser, FileStepsRunAsTheShellsStandardToken) {
    ShellStandIn shell(TokenKind::Limited, {L"--mark-token"});
    ASSERT_TRUE(shell.ready()) << shell.state();
    // The mark tells the shell's token from the linked token of this process's own.
    win::UniqueHandle linked = limited_primary_token();
    ASSERT_TRUE(linked.valid());
    ASSERT_FALSE(privilege_enabled(linked.get(), kShellMark));

    const std::string before = log_content();
    const auto local_app_data = log_local_app_data();
    ASSERT_TRUE(local_app_data.has_value());
    bool ran = false;
    ThreadToken during;
    const bool done = run_as_log_user([&] {
        ran = true;
        during = thread_token();
        append_log_line(*local_app_data, "event", "as the signed-in user");
    });
    EXPECT_TRUE(done);
    ASSERT_TRUE(ran);
    ASSERT_EQ(during.open_error, 0u);
    EXPECT_EQ(during.user, own_user_sid());
    EXPECT_EQ(during.elevation_type, static_cast<DWORD>(TokenElevationTypeLimited));
    EXPECT_EQ(during.token_type, static_cast<DWORD>(TokenImpersonation));
    EXPECT_EQ(during.level, static_cast<DWORD>(SecurityImpersonation));
    EXPECT_TRUE(during.marked) << "not the shell's token";

    EXPECT_EQ(thread_token().open_error, static_cast<DWORD>(ERROR_NO_TOKEN)) << "not reverted";
    EXPECT_EQ(added_lines(before), std::vector<std::string>{"event: as the signed-in user"});
}

// Without the standard token of the same user there is no line, and the steps do not run. The
// shell of another user (a launcher elevated with an administrator's credentials on a standard
// user's desktop) is shown through the patched TokenUser of every token but this process's own.
TEST_F(LogUser, WithoutTheUsersStandardTokenNothingIsWritten) {
    struct Case {
        const char* name;
        bool shell;
        TokenKind token;
        bool another_user;
    };
    const Case cases[] = {
        {"no desktop shell", false, TokenKind::Own, false},
        {"a shell with the full token", true, TokenKind::Own, false},
        {"a shell of another user", true, TokenKind::Limited, true},
    };
    for (const auto& c : cases) {
        std::optional<ShellStandIn> shell;
        if (c.shell) {
            shell.emplace(c.token);
            ASSERT_TRUE(shell->ready()) << c.name << ": " << shell->state();
        }
        const std::string before = log_content();
        bool ran = false;
        std::optional<AnotherUsersTokens> another;
        if (c.another_user) {
            another.emplace();
            ASSERT_TRUE(another->active()) << c.name;
        }
        EXPECT_FALSE(run_as_log_user([&] { ran = true; })) << c.name;
        taskmgr_log("event", "not written");
        if (another) {
            EXPECT_GT(AnotherUsersTokens::others_reported(), 0) << c.name << ": the shell's user was not read";
        }
        another.reset();
        EXPECT_FALSE(ran) << c.name;
        EXPECT_EQ(added_lines(before), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(thread_token().open_error, static_cast<DWORD>(ERROR_NO_TOKEN)) << c.name;
    }
}


bool own_debug_privilege_enabled() {
    auto token = open_process_token(::GetCurrentProcess(), TOKEN_QUERY);
    return token && privilege_enabled(token->get(), L"SeDebugPrivilege");
}

// The log opens the shell's process only to read its token: a shell that refuses
// PROCESS_CREATE_PROCESS still gives the line, and SeDebugPrivilege, which the native Task Manager
// would inherit, is never enabled for it.
TEST_F(LogUser, ShellThatRefusesProcessCreationGivesTheLineWithoutDebugPrivilege) {
    ASSERT_FALSE(own_debug_privilege_enabled());
    ShellStandIn shell(TokenKind::Limited, {L"--refuse-create-process"});
    ASSERT_TRUE(shell.ready()) << shell.state();
    HANDLE probe = ::OpenProcess(0x101080, FALSE, shell.pid());
    ASSERT_EQ(probe, nullptr) << "the stand-in's process DACL is not enforced";
    ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    const std::string before = log_content();
    taskmgr_log("event", "from a shell that refuses process creation");
    EXPECT_EQ(added_lines(before), std::vector<std::string>{"event: from a shell that refuses process creation"});
    EXPECT_FALSE(own_debug_privilege_enabled());
}

// With the user's shell at hand, but an impersonation that fails or an own elevation type that
// cannot be read: the steps do not run (they would run with the elevated token), and no line.
TEST_F(LogUser, FailedImpersonationOrUnreadableElevationRunsNoStep) {
    ShellStandIn shell(TokenKind::Limited);
    ASSERT_TRUE(shell.ready()) << shell.state();
    const auto local_app_data = log_local_app_data();
    ASSERT_TRUE(local_app_data.has_value());

    struct Case {
        const char* name;
        LogUserCalls calls;
    };
    Case cases[] = {{"impersonation fails", {}}, {"elevation type unreadable", {}}};
    cases[0].calls.impersonate = [](HANDLE) {
        ::SetLastError(ERROR_BAD_IMPERSONATION_LEVEL);
        return false;
    };
    cases[1].calls.elevation_type = []() -> Result<DWORD, Message> {
        return err(windows_error_text(ERROR_ACCESS_DENIED));
    };
    for (const auto& c : cases) {
        const std::string before = log_content();
        bool ran = false;
        EXPECT_FALSE(run_as_log_user(
            [&] {
                ran = true;
                append_log_line(*local_app_data, "event", "not written");
            },
            c.calls))
            << c.name;
        EXPECT_FALSE(ran) << c.name;
        EXPECT_EQ(added_lines(before), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(thread_token().open_error, static_cast<DWORD>(ERROR_NO_TOKEN)) << c.name;
    }
}

// A revert that fails ends the process at once with 1346, after the line: nothing more runs with
// the user's rights, neither exit handlers nor detach code, which a revert that works lets run.
TEST_F(LogUser, FailedRevertEndsTheProcessWithoutItsExitCode) {
    ShellStandIn shell(TokenKind::Limited);
    ASSERT_TRUE(shell.ready()) << shell.state();
    struct Case {
        const wchar_t* revert;
        DWORD exit_code;
        const char* at_the_end;  // what the writer's exit handler and a library's detach code marked
    };
    // 1346 (ERROR_BAD_IMPERSONATION_LEVEL) is the exit code the README documents.
    const Case cases[] = {{L"works", 0, "exit handler\ndetach\n"}, {L"fails", 1346, ""}};
    for (const auto& c : cases) {
        ScratchFolder scratch;
        const std::wstring marker = scratch.child(L"marker.txt");
        const std::string before = log_content();
        const auto run = run_program(bin_path(L"kavri-log-writer.exe"),
                                     {L"--revert", c.revert, marker, L"event", L"revert"});
        ASSERT_TRUE(run.started) << run.start_error;
        EXPECT_EQ(run.exit_code, c.exit_code) << win::narrow(c.revert);
        EXPECT_EQ(added_lines(before), std::vector<std::string>{"event: revert"}) << win::narrow(c.revert);
        EXPECT_EQ(read_file(marker), c.at_the_end) << win::narrow(c.revert);
    }
}

// Libraries that the thread may call into while it impersonates the user: the file calls and the
// C runtime. Anything else (shell32, a first load of any library) would run code of the high-
// integrity process under the user's device map, which can redefine a drive letter.
bool allowed_while_impersonating(const std::string& dll) {
    for (const char* name : {"kernel32", "kernelbase", "ntdll", "msvcrt"}) {
        if (_stricmp(dll.c_str(), name) == 0) return true;
    }
    return false;
}

bool is_library_load(const std::string& function) {
    return function.rfind("LoadLibrary", 0) == 0 || function == "LdrLoadDll";
}

// The real launcher on the full token, with the shell stand-in. Its log looks LocalAppData up as
// the process's own identity (no token) before it impersonates; it opens the shell's process only
// to read its token; between the impersonation and the revert its thread calls into nothing but
// the file calls and loads no library; every file step of the log lies in between; and no open of
// the log's folders or file follows a link (FILE_FLAG_OPEN_REPARSE_POINT, which Wine drops before
// the file system sees it, so it shows only in the trace).
TEST_F(LogUser, LauncherLooksUpTheFolderFirstAndImpersonatesOnlyForFileCalls) {
    ASSERT_FALSE(relay_filter_set()) << "HKCU\\Software\\Wine\\Debug RelayInclude limits the trace";
    ASSERT_FALSE(trace_file().empty()) << "run through with-trace-file.sh";
    ShellStandIn shell(TokenKind::Limited);
    ASSERT_TRUE(shell.ready()) << shell.state();

    const std::string before = log_content();
    const TraceWatch trace;
    RunOptions options;
    options.env = {L"WINEDEBUG=+pid,+relay"};
    // A window copy that is not there: the probe fails before any start and logs one line.
    auto program = start_program(bin_path(L"kavri-taskmgr-launcher.exe"),
                                 {L"--probe-ui", L"kavri-taskmgr-ui-0123abcd-ABCD-ef01-2345-6789abcdef01.exe",
                                  win::widen(own_user_sid())},
                                 TokenKind::Own, options);
    const DWORD pid = program.pid;
    const auto run = wait_program(program, 120000);
    ASSERT_TRUE(run.started) << run.start_error;
    EXPECT_EQ(run.exit_code, 1u);
    const auto lines = added_lines(before);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("enable check failed: ", 0), 0u) << lines[0];

    const std::vector<RelayCall> calls = relay_calls_of_process(trace.new_text(), pid);
    ASSERT_FALSE(calls.empty()) << "no relay trace of the launcher";
    const std::string app_folder = "\\" + win::narrow(kApplicationId);
    std::optional<size_t> impersonated, reverted;
    std::vector<size_t> lookups, file_steps;
    for (size_t i = 0; i < calls.size(); ++i) {
        const RelayCall& c = calls[i];
        const std::string path = c.args.empty() ? "" : c.args[0].text.value_or("");
        if (c.function == "SetThreadToken" && c.args.size() == 2 && c.args[1].value != 0) {
            EXPECT_FALSE(impersonated.has_value()) << "impersonated twice";
            impersonated = i;
        } else if (c.function == "RevertToSelf" && impersonated && !reverted &&
                   c.thread == calls[*impersonated].thread) {
            reverted = i;
        } else if (c.function == "SHGetKnownFolderPath") {
            lookups.push_back(i);
        } else if ((c.function == "CreateFileW" || c.function == "CreateDirectoryW" ||
                    c.function == "DeleteFileW") &&
                   path.find(app_folder) != std::string::npos) {
            file_steps.push_back(i);
            if (c.function == "CreateFileW") {
                ASSERT_EQ(c.args.size(), 7u) << path;
                EXPECT_NE(c.args[5].value & FILE_FLAG_OPEN_REPARSE_POINT, 0u)
                    << path << " flags " << std::hex << c.args[5].value;
            }
        }
    }
    ASSERT_TRUE(impersonated.has_value());
    ASSERT_TRUE(reverted.has_value());
    ASSERT_FALSE(file_steps.empty());
    const DWORD thread = calls[*impersonated].thread;

    // The log's own lookup is the last one before its first file step (the privileged folder's
    // comes earlier): before the impersonation, with no token.
    std::optional<size_t> lookup;
    for (size_t i : lookups) {
        if (i < file_steps.front()) lookup = i;
    }
    ASSERT_TRUE(lookup.has_value());
    EXPECT_LT(*lookup, *impersonated) << "the known-folder lookup runs while impersonating";
    ASSERT_EQ(calls[*lookup].args.size(), 4u);
    EXPECT_EQ(calls[*lookup].args[2].value, 0u) << "the lookup got a token";

    // Between the lookup and the impersonation: the search for the shell, which opens its process
    // only to read its token.
    std::vector<uint64_t> opens;
    for (size_t i = *lookup; i < *impersonated; ++i) {
        if (calls[i].function == "OpenProcess" && calls[i].args.size() == 3) opens.push_back(calls[i].args[0].value);
    }
    EXPECT_EQ(opens, std::vector<uint64_t>{PROCESS_QUERY_LIMITED_INFORMATION});

    for (size_t i = *impersonated + 1; i < *reverted; ++i) {
        const RelayCall& c = calls[i];
        if (c.thread != thread) continue;
        EXPECT_TRUE(allowed_while_impersonating(c.dll)) << "while impersonating: " << c.dll << "." << c.function;
        EXPECT_FALSE(is_library_load(c.function)) << "while impersonating: " << c.dll << "." << c.function;
    }
    for (size_t i : file_steps) {
        EXPECT_GT(i, *impersonated) << calls[i].function << " " << *calls[i].args[0].text;
        EXPECT_LT(i, *reverted) << calls[i].function << " " << *calls[i].args[0].text;
    }
}
