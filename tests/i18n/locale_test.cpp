/*
 * Checks the choice between zh-CN and en-US, first by calling the rule with a variable value and a
 * UI language, then in real child processes that return their locale as the exit code. Children
 * are needed because a process decides once and keeps its answer, so several values cannot be
 * tried inside one.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "core/i18n/catalog.h"
#include "tests/support/programs.h"

using namespace kavri;

namespace {

// The low ten bits of a Windows language identifier are the primary language: 0x0804, 0x0404 and
// 0x0C04 all leave 0x04, Chinese.
constexpr uint16_t kEnGb = 0x0809, kEnUs = 0x0409, kZhCn = 0x0804, kZhTw = 0x0404, kZhHk = 0x0C04,
                   kJaJp = 0x0411;

TEST(LocaleRule, VariableNamesOneOfTheTwoTagsIgnoringCase) {
    struct Case {
        std::optional<std::wstring> variable;
        uint16_t ui;
        Locale expected;
    };
    // Rows with a variable pair it with a UI language that would give the other answer if the tag
    // were obeyed, so the result shows which of the two decided. The text built with length 6
    // keeps a NUL after the tag and must not match.
    const Case cases[] = {
        {L"EN-us", kZhCn, Locale::EnUs},
        {L"en-US", kZhCn, Locale::EnUs},
        {L"zh-cn", kEnUs, Locale::ZhCn},
        {L"ZH-CN", kEnUs, Locale::ZhCn},
        // Anything but exactly one of the two tags leaves the choice to the UI language.
        {L"en-US ", kZhCn, Locale::ZhCn},
        {L" en-US", kZhCn, Locale::ZhCn},
        {L"en-GB", kZhCn, Locale::ZhCn},
        {L"en_US", kZhCn, Locale::ZhCn},
        {L"en", kZhCn, Locale::ZhCn},
        {L"", kZhCn, Locale::ZhCn},
        {L"zh-TW", kEnUs, Locale::EnUs},
        {std::wstring(L"en-U") + wchar_t(0xD800), kZhCn, Locale::ZhCn},
        {std::wstring(L"en-US\0", 6), kZhCn, Locale::ZhCn},
        // No variable: Chinese UI languages of every script give zh-CN.
        {std::nullopt, kZhCn, Locale::ZhCn},
        {std::nullopt, kZhTw, Locale::ZhCn},
        {std::nullopt, kZhHk, Locale::ZhCn},
        {std::nullopt, kJaJp, Locale::EnUs},
        {std::nullopt, kEnGb, Locale::EnUs},
        {std::nullopt, kEnUs, Locale::EnUs},
        {std::nullopt, 0, Locale::EnUs},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_locale(c.variable, c.ui), c.expected)
            << (c.variable ? std::string(c.variable->begin(), c.variable->end()) : "(unset)") << " ui=" << c.ui;
    }
}

// The variable as a real process sees it, through the environment Windows hands it.
class LocaleVariable : public ::testing::Test {
protected:
    // Keeps a value set for the test run itself from reaching the children.
    void SetUp() override { ::SetEnvironmentVariableW(L"KAVRI_LOCALE", nullptr); }
    static int locale_of_child(std::vector<std::wstring> env, std::vector<std::wstring> args = {}) {
        test::RunOptions options;
        options.env = std::move(env);
        auto r = test::run_program(test::bin_path(L"kavri-locale-probe.exe"), args, options);
        // EXPECT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(r.started) << r.start_error;
        return int(r.exit_code);
    }
    // Computed from the current user's UI language, so the expected value fits the machine that
    // runs the test.
    static int windows_rule() { return int(decide_locale(std::nullopt, ::GetUserDefaultUILanguage())); }
};

TEST_F(LocaleVariable, ChoosesTheNamedLanguage) {
    EXPECT_EQ(locale_of_child({L"KAVRI_LOCALE=EN-us"}), 1);
    EXPECT_EQ(locale_of_child({L"KAVRI_LOCALE=zh-cn"}), 0);
    // Windows compares variable names without regard to case.
    EXPECT_EQ(locale_of_child({L"kavri_locale=en-US"}), 1);
}

TEST_F(LocaleVariable, OtherValuesLeaveTheChoiceToWindows) {
    const int expected = windows_rule();
    EXPECT_EQ(locale_of_child({}), expected);
    for (const wchar_t* value : {L"KAVRI_LOCALE=en-US ", L"KAVRI_LOCALE=en-GB", L"KAVRI_LOCALE=en", L"KAVRI_LOCALE="})
        EXPECT_EQ(locale_of_child({value}), expected) << std::wstring(value).size();
}

TEST_F(LocaleVariable, DecisionHoldsForTheWholeProcess) {
    // 11 is 10 * 1 + 1: en-US before and after the switch. A second decision would give 10 here
    // and 1 in the next line.
    EXPECT_EQ(locale_of_child({L"KAVRI_LOCALE=en-US"}, {L"--switch"}), 11);
    EXPECT_EQ(locale_of_child({L"KAVRI_LOCALE=zh-CN"}, {L"--switch"}), 0);
}

}  // namespace
