/*
 * Pins the exact results of converting between UTF-8 and UTF-16, of writing GUIDs as text and of
 * reducing Windows error values to failure codes, including the inputs that must be refused.
 */
#include <gtest/gtest.h>

#include "core/diagnostics/failure_code.h"
#include "core/win/guid.h"
#include "core/win/text.h"

using namespace kavri;

TEST(Text, RoundTripsEveryPlane) {
    // One character each of one, two, three and four bytes; the last becomes the surrogate pair
    // D83D DE00.
    const std::string utf8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a é 中 😀
    auto wide = win::to_utf16(utf8);
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(*wide, std::wstring(L"a\u00e9\u4e2d\xD83D\xDE00"));
    auto back = win::to_utf8(*wide);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, utf8);
}

TEST(Text, RefusesWhatDoesNotConvert) {
    // A lone high surrogate, a lone low one, and a high one followed by a letter.
    for (const std::wstring& bad : {std::wstring(1, wchar_t(0xD800)), std::wstring(1, wchar_t(0xDC00)),
                                   std::wstring(L"a") + wchar_t(0xD83D) + L"b"}) {
        auto r = win::to_utf8(bad);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), 87u);
    }
    // In order: an overlong slash, an encoded surrogate, a value above U+10FFFF, a cut sequence
    // and a byte UTF-8 doesn't use.
    for (std::string_view bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\xFF"}) {
        auto r = win::to_utf16(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error(), 87u);
    }
    // The explicit length keeps the characters after the NUL.
    EXPECT_TRUE(win::to_utf16(std::string("a\0b", 3)).ok());  // NUL is text too
}

TEST(Guid, FreshTextIsLowerCaseWithoutBraces) {
    auto a = win::fresh_guid_text();
    auto b = win::fresh_guid_text();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(*a, *b);
    ASSERT_EQ(a->size(), 36u);
    for (size_t i = 0; i < a->size(); ++i) {
        char c = (*a)[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(c, '-');
        else
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *a;
    }
    GUID g = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    EXPECT_EQ(win::guid_text(g), "01234567-89ab-cdef-0123-456789abcdef");
}

TEST(FailureCode, OfWindowsErrorValues) {
    EXPECT_EQ(failure_code_of(5), 5u);
    // The Win32 facility 0x8007 is stripped; E_FAIL below has another facility and stays whole.
    EXPECT_EQ(failure_code_of(0x80070005u), 5u);
    EXPECT_EQ(failure_code_of(0x80004005u), 0x80004005u);
    EXPECT_EQ(failure_code_of(0), 0u);
    EXPECT_EQ(failure_code_of(0x12345), 0x2345u);  // only the low 16 bits of a last-error survive
}
