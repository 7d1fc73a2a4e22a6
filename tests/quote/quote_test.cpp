/*
 * Checks the quoting of command-line arguments from two sides: against strings worked out by hand,
 * and by letting Windows split the quoted line again. The round trip is the real requirement,
 * since a launched program receives what that split yields. It runs with one argument at the end
 * of a line and with all of them on one line. A last test checks the backslash count before inner
 * quotes directly.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "service/taskmgr/quote.h"

using kavri::taskmgr::quote_argument;

namespace {

// What CommandLineToArgvW makes of a line.
std::vector<std::wstring> split(const std::wstring& line) {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &argc);
    // A failed expectation does not end the function, so the loop tests the pointer again.
    EXPECT_NE(argv, nullptr);
    std::vector<std::wstring> out;
    // The strings lie in the same block as the pointer array, so they are copied before the one
    // LocalFree releases them all.
    for (int i = 0; argv && i < argc; ++i) out.emplace_back(argv[i]);
    ::LocalFree(argv);
    return out;
}

// Backslashes are doubled only in front of a quote or at the end of the argument; elsewhere they
// stay single. Two backslashes and a quote thus become five backslashes and a quote: 2 x 2 for the
// run and one to escape the quote.
TEST(Quote, WrapsAndEscapesOnlyWhatWindowsSplitsOn) {
    struct Case {
        std::string arg, quoted;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"a b", R"("a b")"},
        {R"(a"b)", R"("a\"b")"},
        {R"("")", R"("\"\"")"},
        {R"(\\")", R"("\\\\\"")"},
        {R"(\a)", R"("\a")"},
        {R"(a\\)", R"("a\\\\")"},
        {R"(C:\Program Files\Kavri Privileged\kavri-taskmgr-launcher.exe)",
         R"("C:\Program Files\Kavri Privileged\kavri-taskmgr-launcher.exe")"},
        {"plain", R"("plain")"},
        {"tab\tand\nline", "\"tab\tand\nline\""},
        {"\xE4\xB8\xAD\\\"", "\"\xE4\xB8\xAD\\\\\\\"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quote_argument(c.arg), c.quoted) << c.arg;
        // Widens unit by unit without decoding. Input and expectation are treated alike, which is
        // enough to show that the wide overload follows the same rule as the narrow one.
        const std::wstring wide(c.arg.begin(), c.arg.end());
        const std::wstring wide_quoted(c.quoted.begin(), c.quoted.end());
        EXPECT_EQ(quote_argument(std::wstring_view(wide)), wide_quoted);
    }
    // The lengths are given because a plain literal would end at the NUL. The quoting has to carry
    // it through: three characters in, five out.
    EXPECT_EQ(quote_argument(std::string_view("a\0b", 3)), std::string("\"a\0b\"", 5));
}

TEST(Quote, WindowsSplitsQuotedArgumentsBack) {
    const std::vector<std::wstring> args = {
        L"",
        L"a b",
        L"a\"b",
        L"\"\"",
        L"\\\\\"",
        L"\\a",
        L"a\\\\",
        L"trailing\\",
        L"\\",
        L"\\\\\\",
        L"\"",
        L"\\\"\\",
        L"C:\\Program Files\\Kavri Privileged\\kavri-taskmgr-launcher.exe",
        L"C:\\dir with blanks\\",
        L"--task-manager",
        L"tab\there",
        L"\u4e2d\u6587 \U0001F600",
        L"  leading and trailing  ",
        L"a\\\\\\\"b\\\\\"c",
    };
    // Each alone as the last token, where a trailing backslash run meets the closing quote.
    for (const std::wstring& a : args) {
        // Windows reads the first token by simpler rules, without backslash escapes, so a program
        // name stands in front and the argument under test comes second.
        const auto parts = split(L"prog.exe " + quote_argument(std::wstring_view(a)));
        ASSERT_EQ(parts.size(), 2u) << quote_argument(std::string(a.begin(), a.end()));
        EXPECT_EQ(parts[1], a);
    }
    // All on one line, program name first (quoted as well).
    std::wstring line = quote_argument(std::wstring_view(L"C:\\Program Files\\Kavri Privileged\\x.exe"));
    for (const std::wstring& a : args) line += L" " + quote_argument(std::wstring_view(a));
    const auto parts = split(line);
    // Must stop the test on a mismatch, because the loop below indexes the parts by the number of
    // arguments.
    ASSERT_EQ(parts.size(), args.size() + 1);
    EXPECT_EQ(parts[0], L"C:\\Program Files\\Kavri Privileged\\x.exe");
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(parts[i + 1], args[i]) << i;
}

TEST(Quote, EveryQuoteIsPrecededByAnOddRun) {
    const std::string quoted = quote_argument(std::string_view(R"(\"a\\"b\\\"c"")"));
    // Starts after the opening quote and stops before the closing one, since those two delimit the
    // argument and must not be escaped.
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] != '"') continue;
        size_t run = 0;
        while (run < i && quoted[i - 1 - run] == '\\') ++run;
        // A run of n backslashes before a quote becomes 2n + 1, which is odd for every n. An even
        // run would let the quote end the argument early.
        EXPECT_EQ(run % 2, 1u) << quoted << " at " << i;
    }
}

}  // namespace
