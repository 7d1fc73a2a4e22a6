// The launcher splits its command line as Windows does for every line that the system builds.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "launcher/command_line.h"
#include "tests/support/programs.h"

using kavri::launcher::split_command_line;

namespace {

// The system's own parser is the reference for the splitter. It hands back one block holding the
// pointers and the strings, so the arguments are copied out before LocalFree.
std::vector<std::wstring> windows_split(const std::wstring& line) {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &argc);
    std::vector<std::wstring> out(argv, argv + argc);
    ::LocalFree(argv);
    return out;
}

TEST(CommandLine, SplitsQuotedLinesBackIntoTheirArguments) {
    const std::wstring program = L"C:\\Program Files\\Kavri Privileged\\kavri-taskmgr-launcher.exe";
    const std::vector<std::vector<std::wstring>> lists = {
        {},
        {L"--probe-child"},
        {L""},
        {L"", L""},
        {L"two words", L"tab\there"},
        {L"quote\"inside", L"\"", L"\"\""},
        {L"trailing\\", L"trailing\\\\", L"\\"},
        {L"back\\\\\"slash", L"a\\b\\\\c"},
        {L"--probe-ui", L"kavri-taskmgr-ui-------------------------------------.exe", L"S-1-5-21-1"},
        {L"\u4e2d\u6587", L"\U0001F600"},
    };
    for (const auto& args : lists) {
        const std::wstring line = kavri::test::command_line(program, args);
        // The program name is element zero of the split, so even the empty argument list expects
        // one element.
        std::vector<std::wstring> expected = {program};
        expected.insert(expected.end(), args.begin(), args.end());
        EXPECT_EQ(split_command_line(line), expected);
        // The comparison above shows that quoting and splitting undo each other; this one shows
        // that the result is also what Windows gives.
        EXPECT_EQ(split_command_line(line), windows_split(line));
    }
}

TEST(CommandLine, FollowsTheRuntimeRulesOnUnquotedLines) {
    struct Case {
        std::wstring line;
        std::vector<std::wstring> split;
    };
    // Backslashes count as escapes only in front of a quote, and then in pairs. Three and a quote
    // give one backslash and a literal quote, so the argument goes on; two and a quote give one
    // backslash and open a quoted part, which keeps the space in "b c".
    const std::vector<Case> cases = {
        {L"prog", {L"prog"}},
        {L"prog   a \t b  ", {L"prog", L"a", L"b"}},
        {L"\"C:\\a b\\prog.exe\" x", {L"C:\\a b\\prog.exe", L"x"}},
        {L"C:\\dir\\prog.exe\\ x", {L"C:\\dir\\prog.exe\\", L"x"}},  // no escapes in the name
        {L"prog a\\\\\\\"b", {L"prog", L"a\\\"b"}},
        {L"prog a\\\\\"b c\" d", {L"prog", L"a\\b c", L"d"}},
        {L"prog a\\b", {L"prog", L"a\\b"}},
        {L"prog \"a\"\"b\"", {L"prog", L"a\"b"}},
        {L"prog \"unterminated arg", {L"prog", L"unterminated arg"}},
        {L"prog --task-manager C:\\Windows\\system32\\taskmgr.exe /7",
         {L"prog", L"--task-manager", L"C:\\Windows\\system32\\taskmgr.exe", L"/7"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.split);
}

}  // namespace
