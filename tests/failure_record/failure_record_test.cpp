/*
 * Checks the parser of failure records from two sides: a table of JSON texts that it must accept
 * or refuse as a whole, and tests that compare the parsed values. The table looks only at whether
 * a result came back, so a field that is accepted but misread shows up in the later tests alone. A
 * record may be an object with named members or an array with fixed positions, and both forms lead
 * to the same fields. Most refused texts differ from a valid record in one detail, which shows the
 * rule that refuses them.
 */
#include "recover/failure_record.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kavri::recover {
namespace {

// The name becomes part of the test's name, so it has to be unique in the table and may hold only
// letters, digits and underscores. The text is a std::string and not a C string because one case
// contains a NUL byte, which would otherwise end it early.
struct Case {
    const char* name;
    std::string json;
    bool accepted;
};
// GoogleTest finds this function by the argument's type and prints the short name for a parameter.
// Without it the listing would fall back to a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Puts raw JSON into an otherwise valid record, so the registry value alone decides. That value is
// an object with call and code or the array [call, code]. The calls open and create must carry a
// mask, as in {"open":9}; others such as flush or queryValue take none and are a plain name or
// {"queryValue":null}. Codes and masks are plain unsigned 32-bit integers: 4294967295 passes,
// while 4294967296, -0, 5.0, 5e0 and 05 do not.
std::string with_registry(const std::string& registry) {
    return R"({"step":"helper","message":"m","reason":"r","registry":)" + registry + "}";
}

class FailureRecordCase : public ::testing::TestWithParam<Case> {};

// Refusal is an empty result, not an exception. The JSON text is printed on failure because the
// case name alone does not show which detail was misjudged.
TEST_P(FailureRecordCase, AcceptsOnlyTheStrictForm) {
    const Case& c = GetParam();
    EXPECT_EQ(parse_failure_record(c.json).has_value(), c.accepted) << c.json;
}

// Holds just the three required members, with an empty reason, which is allowed where null is not.
// The cases about surrounding bytes build on it: JSON whitespace before or after it passes, while
// a letter, a NUL, a byte order mark or a second document does not.
const std::string kMinimal = R"({"step":"helper","message":"Kept the entry","reason":""})";

INSTANTIATE_TEST_SUITE_P(
    Records, FailureRecordCase,
    ::testing::Values(
        Case{"minimal", kMinimal, true},
        Case{"no_reason", R"({"step":"helper","message":"m"})", false},
        Case{"null_reason", R"({"step":"helper","message":"m","reason":null})", false},
        Case{"null_message", R"({"step":"helper","message":null,"reason":""})", false},
        Case{"no_step", R"({"message":"m","reason":""})", false},
        Case{"capital_step", R"({"step":"Helper","message":"m","reason":""})", false},
        Case{"unknown_step", R"({"step":"repair","message":"m","reason":""})", false},
        Case{"step_object", R"({"step":{"restore":null},"message":"m","reason":""})", true},
        Case{"step_object_value", R"({"step":{"restore":1},"message":"m","reason":""})", false},
        Case{"step_object_two", R"({"step":{"restore":null,"check":null},"message":"m","reason":""})",
             false},
        Case{"step_number", R"({"step":12,"message":"m","reason":""})", false},
        Case{"members_any_order", R"({"reason":"","message":"m","step":"check"})", true},
        Case{"extra_member", R"({"step":"helper","message":"m","reason":"","extra":1})", false},
        Case{"message_twice", R"({"step":"helper","message":"m","message":"n","reason":""})", false},
        Case{"escaped_duplicate", R"({"step":"helper","message":"m","mess\u0061ge":"n","reason":""})",
             false},
        Case{"escaped_name", R"({"st\u0065p":"helper","message":"m","reason":""})", true},
        Case{"optional_nulls",
             R"({"step":"helper","message":"m","reason":"","cause":null,"registry":null,)"
             R"("kept":null,"keptRegistry":null,"keptCause":null})",
             true},
        Case{"cause_names",
             R"({"step":"helper","message":"m","reason":"","cause":"blocked","keptCause":{"permissions":null}})",
             true},
        Case{"cause_unknown", R"({"step":"helper","message":"m","reason":"","cause":"denied"})", false},
        Case{"kept_number", R"({"step":"helper","message":"m","reason":"","kept":5})", false},
        Case{"open_plain", with_registry(R"({"call":"open","code":5})"), false},
        Case{"open_mask", with_registry(R"({"call":{"open":9},"code":5})"), true},
        Case{"create_mask", with_registry(R"({"call":{"create":3},"code":5})"), true},
        Case{"open_null_mask", with_registry(R"({"call":{"open":null},"code":5})"), false},
        Case{"query_plain", with_registry(R"({"call":"queryValue","code":2})"), true},
        Case{"query_object", with_registry(R"({"code":2,"call":{"queryValue":null}})"), true},
        Case{"query_object_mask", with_registry(R"({"call":{"queryValue":1},"code":2})"), false},
        Case{"query_no_code", with_registry(R"({"call":"queryValue"})"), false},
        Case{"query_extra", with_registry(R"({"call":"queryValue","code":2,"x":0})"), false},
        Case{"call_twice", with_registry(R"({"call":"flush","call":"flush","code":2})"), false},
        Case{"os_error_array", with_registry(R"(["readSecurity",5])"), true},
        Case{"os_error_array_3", with_registry(R"(["readSecurity",5,0])"), false},
        Case{"call_unknown", with_registry(R"({"call":"RegFlushKey","code":2})"), false},
        Case{"code_fraction", with_registry(R"({"call":"flush","code":5.0})"), false},
        Case{"code_exponent", with_registry(R"({"call":"flush","code":5e0})"), false},
        Case{"code_negative", with_registry(R"({"call":"flush","code":-5})"), false},
        Case{"code_minus_zero", with_registry(R"({"call":"flush","code":-0})"), false},
        Case{"code_too_big", with_registry(R"({"call":"flush","code":4294967296})"), false},
        Case{"code_max", with_registry(R"({"call":"flush","code":4294967295})"), true},
        Case{"code_string", with_registry(R"({"call":"flush","code":"5"})"), false},
        Case{"mask_too_big", with_registry(R"({"call":{"open":4294967296},"code":5})"), false},
        Case{"array_6", R"(["helper","m","",null,null,null])", true},
        Case{"array_7", R"(["helper","m","",null,null,null,null])", true},
        Case{"array_8", R"(["helper","m","","blocked",["flush",5],"k",{"call":"deleteKey","code":5},"permissions"])",
             true},
        Case{"array_5", R"(["helper","m","",null,null])", false},
        Case{"array_9", R"(["helper","m","",null,null,null,null,null,null])", false},
        Case{"array_null_reason", R"(["helper","m",null,null,null,null])", false},
        Case{"trailing_space", kMinimal + " \r\n\t\n", true},
        Case{"leading_space", " \n" + kMinimal, true},
        Case{"trailing_char", kMinimal + " x", false},
        Case{"second_document", kMinimal + kMinimal, false},
        Case{"trailing_nul", kMinimal + std::string(1, '\0'), false},
        Case{"bom", "\xEF\xBB\xBF" + kMinimal, false},
        Case{"empty", "", false},
        Case{"only_space", "  ", false},
        Case{"top_null", "null", false},
        Case{"top_string", R"("helper")", false},
        Case{"top_number", "1", false},
        Case{"unclosed", R"({"step":"helper","message":"m","reason":"")", false},
        Case{"trailing_comma", R"({"step":"helper","message":"m","reason":"",})", false},
        Case{"single_quotes", R"({'step':"helper","message":"m","reason":""})", false},
        Case{"raw_control", "{\"step\":\"helper\",\"message\":\"a\tb\",\"reason\":\"\"}", false},
        Case{"bad_utf8", "{\"step\":\"helper\",\"message\":\"\xC3\x28\",\"reason\":\"\"}", false},
        Case{"lone_high", R"({"step":"helper","message":"\ud800","reason":""})", false},
        Case{"lone_low", R"({"step":"helper","message":"\udc00x","reason":""})", false},
        Case{"pair", R"({"step":"helper","message":"\ud83d\ude00","reason":""})", true},
        Case{"bad_escape", R"({"step":"helper","message":"\q","reason":""})", false},
        Case{"deep", std::string(100000, '[') + std::string(100000, ']'), false},
        Case{"deep_member", with_registry(std::string(100000, '[') + std::string(100000, ']')), false},
        Case{"spaced",
             " { \"step\" : { \"restore\" : null } , \"message\" : \"m\" , \"reason\" : \"\" ,\r\n"
             "\t\"registry\" : [ { \"open\" : 9 } , 5 ] , \"kept\" : null } ",
             true},
        Case{"escaped_step_name", R"({"step":{"rest\u006fre":null},"message":"m","reason":""})", true},
        Case{"null_glued", R"({"step":"helper","message":"m","reason":"","kept":nullx})", false},
        Case{"null_short", R"({"step":"helper","message":"m","reason":"","kept":nul})", false},
        Case{"code_leading_zero", with_registry(R"({"call":"flush","code":05})"), false},
        Case{"mask_exponent", with_registry(R"({"call":{"open":9e0},"code":5})"), false},
        Case{"open_two_members", with_registry(R"({"call":{"open":9,"create":3},"code":5})"), false},
        Case{"empty_object", "{}", false},
        Case{"empty_array", "[]", false},
        Case{"array_trailing_comma", R"(["helper","m","",null,null,null,])", false},
        Case{"array_wrong_closer", R"(["helper","m","",null,null,null})", false},
        Case{"object_wrong_closer", R"({"step":"helper","message":"m","reason":""])", false},
        // Raw bytes that are not UTF-8 on their own stay refused next to an escape.
        Case{"lead_before_escape", "{\"step\":\"helper\",\"message\":\"\xC3\\u00a9\",\"reason\":\"\"}", false},
        Case{"tail_after_escape", "{\"step\":\"helper\",\"message\":\"\\u00e9\xA9\",\"reason\":\"\"}", false},
        Case{"encoded_surrogate", "{\"step\":\"helper\",\"message\":\"m\",\"reason\":\"\",\"kept\":\"\xED\xA0\x80\"}",
             false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Fills all eight fields with distinct values, so that a swapped or dropped one is noticed, and
// mixes the spellings: step and keptCause as objects with null, cause as a plain name, registry as
// an object and keptRegistry as an array.
TEST(FailureRecord, ObjectFieldsAreReadWhole) {
    const auto f = parse_failure_record(
        R"({"step":{"probeCleanup":null},"message":"Gr\u00fc\u00dfe \"x\"\n","reason":"access denied",)"
        R"("cause":"permissions","registry":{"call":{"create":3},"code":5},"kept":"k",)"
        R"("keptRegistry":["deleteKey",2],"keptCause":{"blocked":null}})");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->step, FailureStep::ProbeCleanup);
    EXPECT_EQ(f->message, "Gr\xC3\xBC\xC3\x9F" "e \"x\"\n");
    EXPECT_EQ(f->reason, "access denied");
    EXPECT_EQ(f->cause, RefusalCause::Permissions);
    // The extra parentheses are needed: the macro would take the comma inside the braces as the
    // start of another argument.
    EXPECT_EQ(f->registry, (OsError{RegistryCall::create(3), 5}));
    EXPECT_EQ(f->kept, "k");
    EXPECT_EQ(f->keptRegistry, (OsError{RegistryCall::of(RegistryFunction::DeleteKey), 2}));
    EXPECT_EQ(f->keptCause, RefusalCause::Blocked);
}

// Ties three things together: the numeric value of a step, the name given for it and the name the
// parser reads. Index 9, for example, must be probeCleanup in both directions. Reordering the
// enumeration therefore fails here even if names and parser still agree with each other.
TEST(FailureRecord, EveryStepNameIsRead) {
    // The helper's names, in the order of their values.
    const char* const names[] = {"check",       "prepare",       "probeLeftover", "probeFiles", "probeCreate",
                                 "probeWrite",  "probeRedirect", "probeStart",    "probeBypass", "probeCleanup",
                                 "interface",   "commit",        "restore",       "helper"};
    // The bound is the last index of the fourteen names, so a new step needs a new name in the
    // array and a higher bound here.
    for (int i = 0; i <= 13; ++i) {
        const auto step = static_cast<FailureStep>(i);
        EXPECT_STREQ(failure_step_name(step), names[i]);
        const std::string json = std::string(R"({"step":")") + names[i] + R"(","message":"m","reason":""})";
        const auto f = parse_failure_record(json);
        // Stops at the first name that is refused, because the next line reads the result; the
        // JSON shows which one it was.
        ASSERT_TRUE(f) << json;
        EXPECT_EQ(f->step, step);
    }
}

TEST(FailureRecord, MessageIsAllThatIsShown) {
    // Uses the array form, with step, message and reason in the first three places. The reason is
    // "x" and not empty, so a message that had the reason or the step added to it would fail the
    // comparison.
    auto f = parse_failure_record(R"(["restore","Restore failed","x",null,null,null])");
    ASSERT_TRUE(f);
    // The record is handed over as an rvalue and may be emptied by the call, so f is not read
    // afterwards.
    EXPECT_EQ(failure_message(std::move(*f)), "Restore failed");
}

}  // namespace
}  // namespace kavri::recover
