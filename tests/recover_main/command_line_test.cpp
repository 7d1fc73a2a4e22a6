// How the recovery program splits its command line and picks its mode.
#include <gtest/gtest.h>

#include "recover/recover_main.h"
#include "recover/self_elevation.h"

namespace kavri::recover {
namespace {

using Args = std::vector<std::wstring>;

// The expected args leave out the program name that begins the line.
struct Split {
    const wchar_t* line;
    Args args;
};

// Lets a failed case print its command line instead of raw bytes. The cast keeps only one byte of
// each character, which suffices while the lines are ASCII.
void PrintTo(const Split& s, std::ostream* os) {
    for (const wchar_t* p = s.line; *p; ++p) *os << static_cast<char>(*p);
}

class SplitTable : public ::testing::TestWithParam<Split> {};

TEST_P(SplitTable, GivesTheArgumentsWindowsWould) {
    EXPECT_EQ(split_command_line(GetParam().line), GetParam().args) << GetParam().line;
}

// In the program name a backslash does not escape a quote, so C:\a\"b c"\x.exe is one name. In
// arguments, backslashes count in pairs only before a quote: two and a quote give one backslash
// and toggle quoting, three and a quote give one backslash and a literal quote. Elsewhere they
// stay as they are. A doubled quote inside quotes gives one quote, and an empty pair still makes
// an argument.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitTable,
    ::testing::Values(
        Split{L"", {}}, Split{L"prog", {}}, Split{L"prog   \t ", {}},
        Split{L"\"C:\\Program Files\\x.exe\" --restore", {L"--restore"}},
        Split{L"C:\\a\\\"b c\"\\x.exe --restore", {L"--restore"}},
        Split{L"prog \"--restore\"", {L"--restore"}},
        Split{L"prog --restore   ", {L"--restore"}},
        Split{L"prog \"\"", {L""}}, Split{L"prog \"\" ", {L""}},
        Split{L"prog \"\" x", {L"", L"x"}}, Split{L"prog \"", {L""}},
        Split{L"prog a\tb", {L"a", L"b"}}, Split{L"prog \"a b\"c", {L"a bc"}},
        Split{L"prog \"a\"\"b\"", {L"a\"b"}}, Split{L"prog \"\"\"\"", {L"\""}},
        Split{L"prog a\\\\b", {L"a\\\\b"}}, Split{L"prog a\\\"b", {L"a\"b"}},
        Split{L"prog a\\\\\"b c\"", {L"a\\b c"}}, Split{L"prog a\\\\\\\"b", {L"a\\\"b"}},
        Split{L"prog a\\", {L"a\\"}}, Split{L"prog \"a\\\\\"", {L"a\\"}}));

// The match is case-sensitive, covers the whole argument and needs exactly one of them; even a
// trailing empty argument makes the mode Unknown. An empty list is a mode of its own.
TEST(Mode, OnlyExactSingleArgumentsAreModes) {
    EXPECT_EQ(mode_of({}), Mode::SelfElevation);
    EXPECT_EQ(mode_of({L"--restore"}), Mode::Restore);
    EXPECT_EQ(mode_of({L"--uninstall-check"}), Mode::UninstallCheck);
    for (const Args& args : std::vector<Args>{{L"--Restore"},
                                              {L"--restore=1"},
                                              {L"--restor"},
                                              {L""},
                                              {L"--restore", L"--restore"},
                                              {L"--restore", L""},
                                              {L"--uninstall-check", L"x"},
                                              {L"restore"}})
        EXPECT_EQ(mode_of(args), Mode::Unknown) << args.size();
}

// Times are in 100-nanosecond units, so a second is 10,000,000. Both limits are inclusive: 8192
// bytes and two seconds pass, while one byte more or one unit older fails.
TEST(FailureRecordFreshness, SizeAndAgeDecide) {
    const uint64_t launch = 133'000'000'000'000'000ull;
    const uint64_t second = 10'000'000;
    EXPECT_TRUE(failure_record_usable(8192, launch - 1 * second, launch));
    EXPECT_TRUE(failure_record_usable(0, launch - 2 * second, launch));
    EXPECT_FALSE(failure_record_usable(8192, launch - 2 * second - 1, launch));
    EXPECT_FALSE(failure_record_usable(8193, launch, launch));
    EXPECT_FALSE(failure_record_usable(100, launch - 3 * second, launch));
    EXPECT_TRUE(failure_record_usable(100, launch + 3600 * second, launch)) << "no upper bound";
    // Launch is at one second, so subtracting two seconds from it unsigned would wrap to a huge
    // lower bound and refuse this record.
    EXPECT_TRUE(failure_record_usable(100, 0, second)) << "launch time near the epoch";
}

}  // namespace
}  // namespace kavri::recover
