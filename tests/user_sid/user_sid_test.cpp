/*
 * Checks which SID texts check_user_sid accepts and which failure code it gives for the rest.
 * check folds its result into one code, which the tests compare with a fixed expectation or with
 * what parser_error gets from the system's own parser for the same text. The latter keeps the
 * parser's codes from being written down here.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>

#include "core/user_sid.h"
#include "core/win/text.h"

using namespace kavri;

namespace {

constexpr FailureCode kAccepted = 0;
constexpr FailureCode kInvalid = 87;

FailureCode check(std::string_view text) {
    auto r = check_user_sid(text);
    return r ? kAccepted : r.error();
}

// The largest canonical SID of the local-or-domain kind: all fifteen subauthorities at their maximum.
std::string longest_user_sid() {
    // 21 is the first subauthority and the loop adds fourteen more. The text is 8 + 14 * 11 = 162
    // bytes long, under the 185 at which the length cases below expect refusal.
    std::string s = "S-1-5-21";
    for (int i = 0; i < 14; ++i) s += "-4294967295";
    return s;
}

// What the system's own parser says about a text it refuses.
FailureCode parser_error(std::string_view text) {
    // Stays null unless the conversion succeeds; only then is there memory to release with
    // LocalFree.
    PSID sid = nullptr;
    if (::ConvertStringSidToSidW(win::widen(text).c_str(), &sid)) {
        ::LocalFree(sid);
        return kAccepted;
    }
    return failure_code_of(::GetLastError());
}

}  // namespace

struct SidCase {
    const char* name;
    std::string text;
    FailureCode expected;
};

TEST(UserSid, AcceptsOnlyCanonicalUserAccountSids) {
    const std::string user = "S-1-5-21-1004336348-1177238915-682003330-1001";
    // The NULs are built with std::string(1, '\0') because a plain literal would end at the NUL
    // and add nothing. The last row pads the 45-byte user SID with 140 zeros to reach exactly 185
    // bytes.
    const SidCase cases[] = {
        {"local or domain user", user, kAccepted},
        {"cloud directory user", "S-1-12-1-3384517530-1247856521-2437234306-3187302718", kAccepted},
        {"longest canonical user SID", longest_user_sid(), kAccepted},
        {"SDDL constant BA", "BA", kInvalid},
        {"SYSTEM", "S-1-5-18", kInvalid},
        {"Administrators", "S-1-5-32-544", kInvalid},
        {"domain prefix without a subauthority", "S-1-5-21", kInvalid},
        {"cloud prefix without a subauthority", "S-1-12-1", kInvalid},
        {"another cloud kind", "S-1-12-2-1-2", kInvalid},
        {"look-alike authority 210", "S-1-5-210-1-2", kInvalid},
        {"lower-case s", "s-1-5-21-1-2-3-1000", kInvalid},
        {"leading zero in a subauthority", "S-1-5-21-01-2-3-1000", kInvalid},
        {"authority written in hexadecimal", "S-1-0x5-21-1-2-3-1000", kInvalid},
        {"trailing NUL", user + std::string(1, '\0'), kInvalid},
        {"NUL inside", user.substr(0, 12) + std::string(1, '\0') + user.substr(12), kInvalid},
        {"valid user SID, then NUL and more", user + std::string(1, '\0') + "-5", kInvalid},
        {"not UTF-8", "S-1-5-21-1-2-\xFF", kInvalid},
        {"185 bytes the parser would refuse otherwise", std::string(185, 'X'), kInvalid},
        {"185 bytes of a user SID with a tail", user + std::string(185 - user.size(), '0'), kInvalid},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the name identifies the row even
    // where its text holds a NUL or invalid UTF-8.
    for (const auto& c : cases) EXPECT_EQ(check(c.text), c.expected) << c.name;
}

// A text the parser refuses gives the parser's own code; 184 bytes are still handed to it.
TEST(UserSid, UnparsableTextGivesTheParsersCode) {
    for (const std::string& text : {std::string("garbage"), std::string("S-1-5-21-x-2"), std::string(184, 'X')}) {
        const FailureCode expected = parser_error(text);
        ASSERT_NE(expected, kAccepted) << text;
        // If the parser itself answered kInvalid, the comparison below could not tell its refusal
        // from one made before parsing, as at 185 bytes.
        EXPECT_NE(expected, kInvalid) << text;
        EXPECT_EQ(check(text), expected) << text;
    }
    EXPECT_EQ(check(std::string(185, 'X')), kInvalid);
}

// Windows refuses to parse the empty text; Wine parses it as S-1-0-0, which fails the round trip.
TEST(UserSid, EmptyTextIsRefused) {
    const FailureCode parser = parser_error("");
    // The expectation follows the parser found at run time, so the test needs no platform switch,
    // and empty text must fail either way.
    EXPECT_EQ(check(""), parser == kAccepted ? kInvalid : parser);
}
