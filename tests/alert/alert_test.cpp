#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/i18n/catalog.h"
#include "service/taskmgr/alert.h"
#include "tests/support/import_patch.h"
#include "tests/support/programs.h"

namespace {

// The whole program speaks en-US: set before the first localized message decides the language.
const bool kEnglish = ::SetEnvironmentVariableW(L"KAVRI_LOCALE", L"en-US");

// Owns copies of the strings, as the caller's pointers need not outlive the call to the box.
struct BoxCall {
    HWND owner;
    std::wstring text;
    std::wstring title;
    UINT type;
};
std::vector<BoxCall> g_calls;

// A null pointer is recorded as a visible marker, so it can't be mistaken for an empty text. IDOK
// answers as if the user had closed the box.
int WINAPI record_box(HWND owner, LPCWSTR text, LPCWSTR title, UINT type) {
    g_calls.push_back({owner, text ? text : L"(null)", title ? title : L"(null)", type});
    return IDOK;
}

// The box calls are recorded as the program makes them: without a display Wine cannot show a box.
TEST(Alert, OneErrorBoxWithoutOwnerUnderTheCatalogTitle) {
    ASSERT_TRUE(kEnglish);
    g_calls.clear();
    kavri::test::ImportPatch patch("user32.dll", "MessageBoxW", reinterpret_cast<void*>(&record_box));
    ASSERT_TRUE(patch.active());
    kavri::taskmgr::show_alert("Couldn't locate the Windows system folder");
    kavri::taskmgr::show_alert("");
    kavri::taskmgr::show_alert("  blanks, a tab\tand a line\nkept  \xE4\xB8\xAD");
    ASSERT_EQ(g_calls.size(), 3u);
    for (const BoxCall& c : g_calls) {
        EXPECT_EQ(c.owner, nullptr);
        EXPECT_EQ(c.type, UINT(MB_OK | MB_ICONERROR));
        EXPECT_EQ(c.type, 0x10u);
        EXPECT_EQ(c.title, L"Kavri Task Manager Replacement");
    }
    EXPECT_EQ(g_calls[0].text, L"Couldn't locate the Windows system folder");
    EXPECT_EQ(g_calls[1].text, L"");
    EXPECT_EQ(g_calls[2].text, L"  blanks, a tab\tand a line\nkept  \u4e2d");
}

TEST(Alert, ReturnsAtOnceWhenNoBoxCanBeShown) {
    // Without a display Windows cannot show the box; the program goes on and ends normally.
    for (const wchar_t* locale : {L"KAVRI_LOCALE=en-US", L"KAVRI_LOCALE=zh-CN"}) {
        kavri::test::RunOptions options;
        options.timeout_ms = 20000;
        options.env = {locale};
        const auto r =
            kavri::test::run_program(kavri::test::bin_path(L"kavri-alert-probe.exe"), {L"message"}, options);
        ASSERT_TRUE(r.started) << r.start_error;
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0u);
    }
}

}  // namespace
