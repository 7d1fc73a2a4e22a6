/*
 * Pins how free error texts are reduced to short, fixed reasons. classify_error_text looks for a
 * code in the words "os error N", then for an HRESULT, then for keywords, and falls back to
 * "operation failed". find_hresult and win32_kind, which recognise a hexadecimal code and name a
 * Win32 code, are also tested on their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/diagnostics/error_text.h"

using namespace kavri;

namespace {

// A code with a known kind gives the kind and the number, as with 5; one without, like 1314, gives
// just the number. Letter case and leading zeros don't matter, so "os error 0005" reads as 5.
TEST(Classify, ReducesTextsToShortReasons) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // The kind of match outranks its position: "os error 5000" wins over a later 0x80070005, yet
    // 0x80070020 wins over an earlier 0x80004005 because it wraps a Win32 code. Unwrapping takes
    // the low 16 bits: 0x800706BA gives 0x06BA, which is 1722. A number must fit 32 bits, so
    // 4294967295 counts and 99999999999 doesn't. Among keywords the row decides: "Invalid network
    // name" is a network error, not invalid data.
    const Case cases[] = {
        // A Win32 code in words.
        {"Access is denied. (os error 5)", "access denied (os error 5)"},
        {"A required privilege is not held by the client. (os error 1314)", "os error 1314"},
        {"OS ERROR 2", "not found (os error 2)"},
        {"os error 0005", "access denied (os error 5)"},
        {"x (os error 1460) (1460)", "timeout (os error 1460)"},
        {"os error 4294967295", "os error 4294967295"},
        {"(os error -2147467259) (2147500037)", "operation failed"},
        // Occurrences that do not count.
        {"pos error 5", "operation failed"},
        {"os error 99999999999", "operation failed"},
        {"os error x", "operation failed"},
        {"os error99", "operation failed"},
        {"pos error 5, then os error 32", "in use (os error 32)"},
        {"os error x; os error 183", "already exists (os error 183)"},
        // Win32 HRESULTs anywhere in the text, then other failure HRESULTs.
        {"ErrorCode: 0x80070005", "access denied (os error 5)"},
        {"failed with 0x800706BA", "os error 1722"},
        {"hr=0x80004005", "hresult 0x80004005"},
        {"0X80004005", "hresult 0x80004005"},
        {"0x80004005 then 0x80070020", "in use (os error 32)"},
        {"os error 5000 and 0x80070005", "os error 5000"},
        {"Class not registered (0x80040154)", "hresult 0x80040154"},
        {"x0x80070005", "operation failed"},
        {"0x800700050", "operation failed"},
        {"0x8007000", "operation failed"},
        {"0x00000005", "operation failed"},
        {"x0x80070005 0x8007007e", "os error 126"},
        // Keywords, in the order of their rows.
        {"Access denied; connection reset", "access denied"},
        {"Permission denied", "access denied"},
        {"the operation was canceled", "cancelled"},
        {"The wait timed out", "timeout"},
        {"Not Found", "not found"},
        {"The file does not exist", "not found"},
        {"bad certificate", "signature or certificate validation failed"},
        {"DNS lookup, then HTTP", "network error"},
        {"Invalid network name", "network error"},
        {"incompatible layout", "invalid or unsupported data"},
        {"", "operation failed"},
        {"something else", "operation failed"},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_error_text(c.text), c.reason) << c.text;
}

TEST(Classify, LooksAtTheFirst4096CharactersOnly) {
    // 4086 blanks and the 10 characters of the code make exactly 4096. With "os error 55" in the
    // last check, the second 5 falls outside and the code reads as 5.
    EXPECT_EQ(classify_error_text(std::string(4086, ' ') + "os error 5"), "access denied (os error 5)");
    // The filler alone uses up the limit, so the code behind it isn't seen.
    EXPECT_EQ(classify_error_text(std::string(4096, 'a') + " os error 5"), "operation failed");
    // Characters, not bytes: 4000 two-byte characters leave room for the code.
    std::string wide;
    for (int i = 0; i < 4000; ++i) wide += "\xC3\xA9";
    // The filler is 8000 bytes but 4000 characters; with the 11 added here the text has 4011,
    // still under the limit.
    EXPECT_EQ(classify_error_text(wide + " os error 5"), "access denied (os error 5)");
    // A code cut at the limit is read as far as it stands.
    EXPECT_EQ(classify_error_text(std::string(4086, ' ') + "os error 55"), "access denied (os error 5)");
}

// The second argument is the position where "0x" must start. The character before it is examined
// too, so a letter or digit there rules the match out, as does a ninth hexadecimal digit after it.
TEST(FindHresult, NeedsEightDigitsAFailureBitAndNoLetterBefore) {
    EXPECT_EQ(find_hresult("0x80070005", 0), 0x80070005u);
    EXPECT_EQ(find_hresult("(0xDEADBEEF)", 1), 0xDEADBEEFu);
    EXPECT_EQ(find_hresult("a 0x8000FFFF.", 2), 0x8000FFFFu);
    EXPECT_EQ(find_hresult("x0x80070005", 1), std::nullopt);
    EXPECT_EQ(find_hresult("90x80070005", 1), std::nullopt);
    EXPECT_EQ(find_hresult("0x800700051", 0), std::nullopt);
    EXPECT_EQ(find_hresult("0x8007000", 0), std::nullopt);
    EXPECT_EQ(find_hresult("0x8007000g", 0), std::nullopt);
    EXPECT_EQ(find_hresult("0x00000005", 0), std::nullopt);
    // The largest value without the top bit, which marks a failure, so it's refused although its
    // form is right.
    EXPECT_EQ(find_hresult("0x7FFFFFFF", 0), std::nullopt);
}

TEST(Win32Kind, NamesTheKnownCodes) {
    struct Case {
        uint32_t code;
        const char* kind;
    };
    const Case cases[] = {
        {2, "not found"}, {3, "not found"}, {1060, "not found"}, {5, "access denied"},
        {13, "invalid or unsupported data"}, {87, "invalid or unsupported data"}, {32, "in use"}, {33, "in use"},
        {170, "in use"}, {80, "already exists"}, {183, "already exists"}, {109, "pipe closed"},
        {232, "pipe closed"}, {233, "pipe closed"}, {121, "timeout"}, {258, "timeout"}, {1460, "timeout"},
        {10060, "timeout"}, {12002, "timeout"}, {1223, "cancelled"}, {10061, "network error"},
        {11001, "network error"}, {12007, "network error"}, {12029, "network error"},
    };
    for (const Case& c : cases) {
        // Stops the test before the next line would read an empty optional.
        ASSERT_TRUE(win32_kind(c.code).has_value()) << c.code;
        EXPECT_STREQ(*win32_kind(c.code), c.kind) << c.code;
    }
    // An HRESULT isn't unwrapped here: 5 has a kind, 0x80070005 has none.
    for (uint32_t none : {0u, 1u, 4u, 1314u, 0x80070005u, 0x20000001u}) EXPECT_FALSE(win32_kind(none)) << none;
}

}  // namespace
