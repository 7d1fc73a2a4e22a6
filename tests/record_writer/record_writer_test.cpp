#include "recover/record_writer.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/diagnostics/error_text.h"
#include "service/taskmgr/record_reader.h"
#include "tests/support/scratch_folder.h"

namespace kavri::recover {
namespace {

using taskmgr::Journal;
using taskmgr::Phase;
using taskmgr::Value;
using test::ScratchFolder;

const char kImage[] = "kavri-taskmgr-ui-0123456789abcdef0123456789ABCDEF-123.exe";

// Leaves version and before at their defaults, which ExactLayout pins as 1, a null debugger and
// filtered false. Changing those defaults therefore changes the expected text.
Journal sample() {
    Journal j;
    j.owner = "S-1-5-21-1-2-3-1001";
    j.image = kImage;
    j.replacement = Value{1, {34, 0}};
    j.phase = Phase::Restoring;
    return j;
}

// The same layout through an independent writer: nlohmann's two-space dump keeps member order.
std::string oracle(const Journal& j) {
    using nlohmann::ordered_json;
    // The explicit array() matters for empty bytes: without it the member would stay null and dump
    // as null instead of [].
    const auto value = [](const Value& v) {
        ordered_json o;
        o["kind"] = v.kind;
        o["bytes"] = ordered_json::array();
        for (auto b : v.bytes) o["bytes"].push_back(b);
        return o;
    };
    // ordered_json keeps insertion order, so the order of these assignments is the expected member
    // order. The first use of o["before"] creates that object between image and replacement.
    ordered_json o;
    o["version"] = j.version;
    o["owner"] = j.owner;
    o["image"] = j.image;
    o["before"]["debugger"] = j.before.debugger ? value(*j.before.debugger) : ordered_json(nullptr);
    o["before"]["filtered"] = j.before.filtered;
    o["replacement"] = value(j.replacement);
    o["phase"] = taskmgr::phase_name(j.phase);
    return o.dump(2);
}

// The rfind from position 0 matches only at the start of a name, so it works as a prefix test and
// the record itself is not counted.
std::vector<std::wstring> stage_files(const ScratchFolder& folder) {
    std::vector<std::wstring> out;
    for (const auto& name : folder.names())
        if (name.rfind(L"taskmgr-stage-", 0) == 0) out.push_back(name);
    return out;
}

// ---- The bytes ----

TEST(JournalPrettyText, ExactLayout) {
    EXPECT_EQ(journal_pretty_text(sample()),
              "{\n"
              "  \"version\": 1,\n"
              "  \"owner\": \"S-1-5-21-1-2-3-1001\",\n"
              "  \"image\": \"kavri-taskmgr-ui-0123456789abcdef0123456789ABCDEF-123.exe\",\n"
              "  \"before\": {\n"
              "    \"debugger\": null,\n"
              "    \"filtered\": false\n"
              "  },\n"
              "  \"replacement\": {\n"
              "    \"kind\": 1,\n"
              "    \"bytes\": [\n"
              "      34,\n"
              "      0\n"
              "    ]\n"
              "  },\n"
              "  \"phase\": \"restoring\"\n"
              "}");
}

// Covers the branches sample() does not reach: a present debugger nested one level deeper, and an
// empty array kept on one line. The kind 4294967295 is the largest 32-bit unsigned value, so
// signed formatting would show up as -1.
TEST(JournalPrettyText, NestedDebuggerAndEmptyBytes) {
    Journal j = sample();
    j.before = {Value{2, {7, 255}}, true};
    j.replacement = Value{4294967295u, {}};
    j.phase = Phase::Restored;
    EXPECT_EQ(journal_pretty_text(j),
              "{\n"
              "  \"version\": 1,\n"
              "  \"owner\": \"S-1-5-21-1-2-3-1001\",\n"
              "  \"image\": \"kavri-taskmgr-ui-0123456789abcdef0123456789ABCDEF-123.exe\",\n"
              "  \"before\": {\n"
              "    \"debugger\": {\n"
              "      \"kind\": 2,\n"
              "      \"bytes\": [\n"
              "        7,\n"
              "        255\n"
              "      ]\n"
              "    },\n"
              "    \"filtered\": true\n"
              "  },\n"
              "  \"replacement\": {\n"
              "    \"kind\": 4294967295,\n"
              "    \"bytes\": []\n"
              "  },\n"
              "  \"phase\": \"restored\"\n"
              "}");
}

// Compares with oracle() for content that is awkward to spell out as a literal, then parses the
// text back, so an escape must be right for the reader as well as equal to the other writer.
TEST(JournalPrettyText, MatchesAnIndependentWriter) {
    std::vector<Journal> journals;
    journals.push_back(sample());
    Journal escapes = sample();
    escapes.owner = std::string("q\"b\\s/\b\t\n\f\r\x01\x1f\x7f", 13) + std::string(1, '\0');
    escapes.image = "\xE4\xBB\xBB\xE5\x8A\xA1 \xF0\x9F\x98\x80";  // non-ASCII stays UTF-8
    escapes.phase = Phase::Prepared;
    journals.push_back(escapes);
    Journal big = sample();
    // Makes a long record: 300 lines of 13 bytes for the debugger and 1000 lines of 9 bytes for
    // the replacement, nearly 13 KB in these arrays alone. parse_journal must still accept it.
    big.before.debugger = Value{0, std::vector<uint8_t>(300, 200)};
    big.replacement.bytes.assign(1000, 9);
    big.phase = Phase::Active;
    journals.push_back(big);
    for (const Journal& j : journals) {
        const std::string text = journal_pretty_text(j);
        EXPECT_EQ(text, oracle(j));
        EXPECT_EQ(text.back(), '}');
        auto back = taskmgr::parse_journal(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, j);
    }
}

TEST(StageFileName, FreshGuidInLowerCase) {
    EXPECT_EQ(stage_file_name("0a1b2c3d-0000-1111-2222-333344445555"),
              L"taskmgr-stage-0a1b2c3d-0000-1111-2222-333344445555.tmp");
}

// ---- Writing ----

TEST(WriteRecoveryRecord, CreatesTheRecordAndLeavesNoStageFile) {
    ScratchFolder folder;
    ASSERT_TRUE(write_recovery_record(folder.path(), sample()));
    EXPECT_EQ(test::read_file(folder.child(L"taskmgr-recovery.json")), journal_pretty_text(sample()));
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"taskmgr-recovery.json"});
}

TEST(WriteRecoveryRecord, ReplacesAndRereadsThroughTheReader) {
    ScratchFolder folder;
    Journal j = sample();
    j.replacement = taskmgr::expected_debugger_value(folder.path());
    j.phase = Phase::Restoring;
    ASSERT_TRUE(write_recovery_record(folder.path(), j));
    j.phase = Phase::Restored;
    ASSERT_TRUE(write_recovery_record(folder.path(), j));  // a second write replaces the first

    auto read = taskmgr::read_recovery_record(folder.path());
    ASSERT_TRUE(read) << read.error();
    // There are two layers to unwrap: the read can fail, and a successful read can still hold no
    // record. Hence the double dereference below.
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, j);
    EXPECT_TRUE(stage_files(folder).empty());
}

TEST(WriteRecoveryRecord, EachWriteUsesAFreshStageName) {
    ScratchFolder folder;
    // A stale stage file of an earlier run is neither reused nor touched.
    const std::wstring stale = folder.child(L"taskmgr-stage-00000000-0000-0000-0000-000000000000.tmp");
    ASSERT_TRUE(test::write_file(stale, "stale"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(write_recovery_record(folder.path(), sample()));
    EXPECT_EQ(test::read_file(stale), "stale");
    EXPECT_EQ(stage_files(folder).size(), 1u);
}

TEST(WriteRecoveryRecord, FailedMoveKeepsTheRecordAndRemovesTheStageFile) {
    ScratchFolder folder;
    const std::wstring record = folder.child(L"taskmgr-recovery.json");
    ASSERT_TRUE(test::write_file(record, "old record"));
    // An opener that reads the record and shares no deletion keeps it from being replaced.
    HANDLE holder = ::CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    auto written = write_recovery_record(folder.path(), sample());
    ::CloseHandle(holder);
    ASSERT_FALSE(written);
    EXPECT_EQ(test::read_file(record), "old record");
    EXPECT_TRUE(stage_files(folder).empty());
}

TEST(WriteRecoveryRecord, RecordThatIsAFolderIsNotReplaced) {
    ScratchFolder folder;
    const std::wstring record = folder.child(L"taskmgr-recovery.json");
    ASSERT_TRUE(::CreateDirectoryW(record.c_str(), nullptr));
    EXPECT_FALSE(write_recovery_record(folder.path(), sample()));
    EXPECT_TRUE(::GetFileAttributesW(record.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(stage_files(folder).empty());
}

TEST(WriteRecoveryRecord, MissingFolderFailsWithItsCode) {
    ScratchFolder folder;
    const std::wstring missing = folder.child(L"missing");
    auto written = write_recovery_record(missing, sample());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), error_message(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(test::file_exists(missing));
}

TEST(ReplaceRecordThrough, ExistingStageNameIsLeftToItsOwner) {
    ScratchFolder folder;
    const std::wstring record = folder.child(L"taskmgr-recovery.json");
    ASSERT_TRUE(test::write_file(record, "old record"));
    const std::wstring name = L"taskmgr-stage-11111111-2222-3333-4444-555555555555.tmp";
    ASSERT_TRUE(test::write_file(folder.child(name), "not ours"));
    auto written = replace_record_through(folder.path(), "new", name);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), error_message(ERROR_FILE_EXISTS));
    EXPECT_EQ(test::read_file(folder.child(name)), "not ours");
    EXPECT_EQ(test::read_file(record), "old record");
}

TEST(ReplaceRecordThrough, WritesExactlyTheText) {
    ScratchFolder folder;
    const std::string text(70000, 'x');  // no size check: larger than a record may be read
    ASSERT_TRUE(replace_record_through(folder.path(), text, stage_file_name("a-b")));
    EXPECT_EQ(test::read_file(folder.child(L"taskmgr-recovery.json")), text);
    EXPECT_FALSE(test::file_exists(folder.child(stage_file_name("a-b"))));
}

}  // namespace
}  // namespace kavri::recover
