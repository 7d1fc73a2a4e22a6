#include <gtest/gtest.h>

#include <string>

#include "service/taskmgr/journal.h"

using namespace kavri::taskmgr;

namespace {

const std::string kOwner = "S-1-5-21-1-2-3-1001";
const std::string kImage = "kavri-taskmgr-ui-01234567-89ab-cdef-0123-456789abcdef.exe";

// A record in the object shape with one part replaced.
std::string record(const std::string& version = "1", const std::string& before =
                       R"({"debugger":null,"filtered":false})",
                   const std::string& replacement = R"({"kind":1,"bytes":[97,0,0,0]})",
                   const std::string& phase = R"("active")") {
    // The parts are pasted in as raw JSON without checks or quoting, so a caller can pass broken
    // text on purpose, and a phase has to bring its own quotes.
    return R"({"version":)" + version + R"(,"owner":")" + kOwner + R"(","image":")" + kImage +
           R"(","before":)" + before + R"(,"replacement":)" + replacement + R"(,"phase":)" + phase +
           "}";
}

// Mirrors the defaults of record(); the two must change together, or the tests that compare them
// fail.
Journal expected() {
    Journal j;
    j.version = 1;
    j.owner = kOwner;
    j.image = kImage;
    j.before = Observation{std::nullopt, false};
    j.replacement = Value{1, {97, 0, 0, 0}};
    j.phase = Phase::Active;
    return j;
}

}  // namespace

TEST(JournalForm, ObjectShapeReads) {
    auto j = parse_journal(record());
    ASSERT_TRUE(j);
    EXPECT_EQ(*j, expected());
}

TEST(JournalForm, ArrayShapesReadTheSameAsObjects) {
    // The elements are version, owner, image, before, replacement and phase, in that order. The
    // inner arrays work the same way: [null,false] is debugger then filtered, and [1,[97,0,0,0]]
    // is kind then bytes.
    const std::string array = R"([1,")" + kOwner + R"(",")" + kImage +
                              R"(",[null,false],[1,[97,0,0,0]],"active"])";
    auto j = parse_journal(array);
    ASSERT_TRUE(j);
    EXPECT_EQ(*j, expected());
}

TEST(JournalForm, MembersInAnyOrderAndEscapedNames) {
    const std::string text = " \r\n\t{\"phase\":{ \"active\" : null },\"repl\\u0061cement\":[1,[97,0,0,0]],"
                             "\"before\":{\"filtered\":false},\"image\":\"" +
                             kImage + "\",\"owner\":\"" + kOwner + "\",\"version\":1} \r\n\t";
    auto j = parse_journal(text);
    ASSERT_TRUE(j);
    EXPECT_EQ(*j, expected());
}

TEST(JournalForm, FieldValues) {
    struct Case {
        const char* name;
        std::string text;
        Journal want;
    };
    Journal dbg = expected();
    // A debugger that is present with no bytes is not the same as null: it must come back as a
    // Value with an empty list, not as nullopt.
    dbg.before = Observation{Value{2, {}}, true};
    Journal big = expected();
    // 4294967295 is the largest 32-bit unsigned number, and EveryRefusal shows that one more is
    // refused. The bytes 0 and 255 are likewise the two ends of their range.
    big.version = 4294967295u;
    big.replacement = Value{0, {0, 255}};
    Journal v2 = expected();
    // The parser does not judge the version, so a successful parse does not mean that the record
    // has version 1.
    v2.version = 2;
    const Case cases[] = {
        {"debugger present, empty bytes, filtered", record("1", R"({"debugger":{"bytes":[],"kind":2},"filtered":true})"), dbg},
        {"debugger as array", record("1", R"([[2,[]],true])"), dbg},
        {"largest numbers", record("4294967295", R"([null,false])", R"([0,[0,255]])"), big},
        {"version 2 parses", record("2"), v2},
    };
    for (const auto& c : cases) {
        auto j = parse_journal(c.text);
        ASSERT_TRUE(j) << c.name;
        EXPECT_EQ(*j, c.want) << c.name;
    }
    // The remaining phase, active, is the default of record() and is covered by the tests that
    // compare with expected().
    for (auto [text, phase] : {std::pair{"\"prepared\"", Phase::Prepared}, {"\"restoring\"", Phase::Restoring},
                               {"{\"restored\":null}", Phase::Restored}}) {
        auto j = parse_journal(record("1", R"([null,false])", R"([1,[97,0,0,0]])", text));
        ASSERT_TRUE(j) << text;
        EXPECT_EQ(j->phase, phase);
    }
}

TEST(JournalForm, StringsDecodeEscapes) {
    // In a raw string the backslashes reach the parser untouched, so it is the parser that decodes
    // them. The image holds é directly as UTF-8 and must give the same bytes as the escape in the
    // owner.
    const std::string text = R"({"version":1,"owner":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000","image":"é","before":[null,false],"replacement":[1,[]],"phase":"active"})";
    auto j = parse_journal(text);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->owner, std::string("a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80", 15) + std::string(1, '\0'));
    EXPECT_EQ(j->image, "\xC3\xA9");
}

TEST(JournalForm, EveryRefusal) {
    const std::string ok_before = R"([null,false])";
    const std::string ok_repl = R"([1,[97,0,0,0]])";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        // around the record
        {"empty text", ""},
        {"byte-order mark", "\xEF\xBB\xBF" + record()},
        {"trailing comma", record() + ","},
        {"second value", record() + "{}"},
        {"NUL after the record", record() + std::string(1, '\0')},
        {"form feed is no white space", record() + "\f"},
        {"vertical tab is no white space", "\v" + record()},
        {"not a record", "null"},
        {"a number", "1"},
        {"a string", "\"x\""},
        {"unclosed", record().substr(0, record().size() - 1)},
        // members
        {"unknown member", record().insert(1, R"("extra":1,)")},
        {"name in other case", record().replace(2, 7, "Version")},
        {"version twice with equal values", record().insert(1, R"("version":1,)")},
        {"missing member", R"({"version":1,"owner":"","image":"","before":[null,false],"replacement":[1,[]]})"},
        {"trailing comma in object", record().insert(record().size() - 1, ",")},
        {"unknown member of before", record("1", R"({"debugger":null,"filtered":false,"x":1})")},
        {"before without filtered", record("1", R"({"debugger":null})")},
        {"debugger twice", record("1", R"({"debugger":null,"debugger":null,"filtered":false})")},
        {"unknown member of value", record("1", ok_before, R"({"kind":1,"bytes":[],"type":1})")},
        {"value without bytes", record("1", ok_before, R"({"kind":1})")},
        {"kind twice", record("1", ok_before, R"({"kind":1,"kind":1,"bytes":[]})")},
        // array shapes
        {"journal of five elements", R"([1,"","",[null,false],[1,[]]])"},
        {"journal of seven elements", R"([1,"","",[null,false],[1,[]],"active",1])"},
        {"observation of one element", record("1", "[null]")},
        {"observation of three elements", record("1", "[null,false,false]")},
        {"observation missing debugger in array", record("1", "[false]")},
        {"value of one element", record("1", ok_before, "[1]")},
        {"value of three elements", record("1", ok_before, "[1,[],1]")},
        {"trailing comma in array", record("1", ok_before, "[1,[97,],]")},
        // types
        {"before null", record("1", "null")},
        {"replacement null", record("1", ok_before, "null")},
        {"debugger a number", record("1", R"([0,false])")},
        {"debugger a string", record("1", R"(["",false])")},
        {"filtered a number", record("1", R"([null,0])")},
        {"owner a number", R"({"version":1,"owner":1,"image":"","before":[null,false],"replacement":[1,[]],"phase":"active"})"},
        {"bytes null", record("1", ok_before, "[1,null]")},
        // numbers
        {"version with a sign", record("-1")},
        {"version with a plus", record("+1")},
        {"version with a fraction", record("1.0")},
        {"version with an exponent", record("1e0")},
        {"version above u32", record("4294967296")},
        {"version with a leading zero", record("01")},
        {"version as a string", record("\"1\"")},
        {"kind above u32", record("1", ok_before, "[99999999999999999999,[]]")},
        {"byte 256", record("1", ok_before, "[1,[256]]")},
        {"negative byte", record("1", ok_before, "[1,[-1]]")},
        {"byte with a fraction", record("1", ok_before, "[1,[1.5]]")},
        {"byte with an exponent", record("1", ok_before, "[1,[1E1]]")},
        {"byte as a string", record("1", ok_before, "[1,[\"1\"]]")},
        {"byte with a leading zero", record("1", ok_before, "[1,[00]]")},
        // phase
        {"phase in other case", record("1", ok_before, ok_repl, "\"Active\"")},
        {"unknown phase", record("1", ok_before, ok_repl, "\"enabled\"")},
        {"phase member value 0", record("1", ok_before, ok_repl, R"({"active":0})")},
        {"phase member value object", record("1", ok_before, ok_repl, R"({"active":{}})")},
        {"phase empty object", record("1", ok_before, ok_repl, "{}")},
        {"phase second member", record("1", ok_before, ok_repl, R"({"active":null,"restored":null})")},
        {"phase a number", record("1", ok_before, ok_repl, "1")},
        {"phase null", record("1", ok_before, ok_repl, "null")},
        {"phase unknown member name", record("1", ok_before, ok_repl, R"({"Active":null})")},
        // strings
        {"raw control character", R"({"version":1,"owner":")" + std::string("\x01") + R"(","image":"","before":[null,false],"replacement":[1,[]],"phase":"active"})"},
        {"raw tab inside a string", R"({"version":1,"owner":"	","image":"","before":[null,false],"replacement":[1,[]],"phase":"active"})"},
        {"invalid UTF-8", R"({"version":1,"owner":")" + std::string("\xC3\x28") + R"(","image":"","before":[null,false],"replacement":[1,[]],"phase":"active"})"},
        {"overlong UTF-8", R"({"version":1,"owner":")" + std::string("\xC0\xAF") + R"(","image":"","before":[null,false],"replacement":[1,[]],"phase":"active"})"},
        {"unknown escape", R"({"version":1,"owner":"\x41","image":"","before":[null,false],"replacement":[1,[]],"phase":"active"})"},
        {"lone high surrogate", R"({"version":1,"owner":"\ud800","image":"","before":[null,false],"replacement":[1,[]],"phase":"active"})"},
        {"lone low surrogate", R"({"version":1,"owner":"\udc00","image":"","before":[null,false],"replacement":[1,[]],"phase":"active"})"},
        {"short unicode escape", R"({"version":1,"owner":"\u12","image":"","before":[null,false],"replacement":[1,[]],"phase":"active"})"},
        {"NUL inside a string", R"({"version":1,"owner":")" + std::string(1, '\0') + R"(","image":"","before":[null,false],"replacement":[1,[]],"phase":"active"})"},
        // literals
        {"misspelt literal", record("1", "[nul,false]")},
        {"literal with letters after it", record("1", "[null,falsey]")},
        {"capital literal", record("1", "[NULL,false]")},
        // a literal that fails leaves nothing taken for the next one to be tried from
        {"true then false", record("1", "[null,truefalse]")},
        {"true then false in the object shape", record("1", R"({"debugger":null,"filtered":truefalse})")},
        {"false then true", record("1", "[null,falsetrue]")},
        {"true twice", record("1", "[null,truetrue]")},
        {"null then null", record("1", "[nullnull,false]")},
        {"cut-off true", record("1", "[null,tru]")},
        {"cut-off false at the end of the text", record("1", "[null,fals")},
        {"cut-off null as a phase member value", record("1", ok_before, ok_repl, R"({"active":nul})")},
        // nesting
        {"deeper nesting", record("1", ok_before, "[1,[[1]]]")},
    };
    for (const auto& c : cases) EXPECT_FALSE(parse_journal(c.text)) << c.name;
}

TEST(JournalForm, PhaseNames) {
    for (Phase p : {Phase::Prepared, Phase::Active, Phase::Restoring, Phase::Restored}) {
        // Going to the name and back shows that the four names are distinct and that the two
        // functions agree.
        auto back = phase_from_name(phase_name(p));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, p);
    }
    // The round trip would also pass if both functions shared a different spelling, so one name is
    // compared with its literal text.
    EXPECT_STREQ(phase_name(Phase::Restoring), "restoring");
    // These near misses show that a name is not trimmed, folded in case or matched by its
    // beginning.
    for (const char* bad : {"", "Active", "ACTIVE", " active", "active ", "activ"})
        EXPECT_FALSE(phase_from_name(bad)) << bad;
    // The length 7 takes in the NUL after the six letters; a comparison that stopped at the NUL
    // would accept this name.
    EXPECT_FALSE(phase_from_name(std::string_view("active\0", 7)));
}
