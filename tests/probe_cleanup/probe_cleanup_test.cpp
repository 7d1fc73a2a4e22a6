#include "recover/probe_cleanup.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/win/text.h"
#include "service/taskmgr/record_reader.h"
#include "tests/registry/test_key.h"
#include "tests/support/scratch_folder.h"

namespace kavri::recover {
namespace {

using test::ScratchFolder;

// Builds the full text a caller sees, so comparing against it pins both the outer message and the
// cause inside it.
std::string leftover(const std::string& inner) {
    return localized_format("taskManager.probeLeftoverFailed", {arg("error", inner)});
}

// One interrupted self-test: its record, image and IFEO key, under a fresh probe name.
class ProbeLeftovers : public ::testing::Test {
protected:
    // The prefix has 18 characters, the GUID text 36 and the extension 4, so the stem ends at 54;
    // the record cases below cut the name at these positions. A fresh name also keeps one run from
    // meeting a key that another left behind.
    void SetUp() override {
        name_ = "KavriTaskmgrProbe-" + win::narrow(test::fresh_guid()) + ".exe";
        wname_ = win::widen(name_);
        key_ = probe_key_path(wname_);
    }
    // The key lies in the registry, outside the scratch folder, and several tests expect it to
    // survive the clean-up, so it is deleted here on its own.
    void TearDown() override { test::delete_key_tree(key_); }

    std::wstring record() const { return folder_.child(L"taskmgr-probe.txt"); }
    std::wstring image() const { return folder_.child(wname_); }
    void write_record(const std::string& text) { ASSERT_TRUE(test::write_file(record(), text)); }
    void write_files() {
        write_record(name_);
        ASSERT_TRUE(test::write_file(image(), "MZ"));
    }
    void set_debugger(const Value& v) {
        ASSERT_EQ(test::set_value(key_, L"Debugger", v.kind, v.bytes), ERROR_SUCCESS);
    }
    Result<void, Message> clean() {
        win::UniqueHandle slot;
        auto r = clean_probe_leftovers(folder_.path(), slot);
        slot_was_held_ = slot.valid();
        return r;
    }
    void expect_all_kept() {
        EXPECT_TRUE(test::key_exists(key_));
        EXPECT_TRUE(test::file_exists(image()));
        EXPECT_TRUE(test::file_exists(record()));
    }

    ScratchFolder folder_;
    std::string name_;
    std::wstring wname_;
    std::wstring key_;
    bool slot_was_held_ = false;
};

TEST_F(ProbeLeftovers, NoRecordMeansNothingToDo) {
    ASSERT_TRUE(test::write_file(image(), "MZ"));
    set_debugger(probe_debugger_value(folder_.path()));
    EXPECT_TRUE(clean());
    EXPECT_TRUE(test::file_exists(image()));
    EXPECT_TRUE(test::key_exists(key_));
}

TEST_F(ProbeLeftovers, UnchangedKeyIsRemovedWithImageAndRecord) {
    write_files();
    set_debugger(probe_debugger_value(folder_.path()));
    // A foreign value such as this one does not count as a change: the key is deleted together
    // with it. Only the Debugger value, UseFilter and subkeys decide.
    ASSERT_TRUE(test::set_value(key_, L"Other", REG_DWORD, {1, 0, 0, 0}) == ERROR_SUCCESS);
    EXPECT_TRUE(clean());
    EXPECT_FALSE(test::key_exists(key_));
    EXPECT_TRUE(folder_.names().empty());
    EXPECT_FALSE(slot_was_held_);
}

// A run can stop after creating the key and before writing its value, so a bare key is removed as
// well.
TEST_F(ProbeLeftovers, KeyWithoutDebuggerIsRemoved) {
    write_files();
    ASSERT_EQ(test::create_key(key_), ERROR_SUCCESS);
    EXPECT_TRUE(clean());
    EXPECT_FALSE(test::key_exists(key_));
    EXPECT_TRUE(folder_.names().empty());
}

// A missing image and a missing key are no errors; the record is still removed, which ends the
// clean-up for good.
TEST_F(ProbeLeftovers, WithoutKeyOnlyTheFilesGo) {
    write_record(name_);  // no image either
    EXPECT_TRUE(clean());
    EXPECT_TRUE(folder_.names().empty());
    EXPECT_FALSE(test::key_exists(key_));
}

// Every case has a valid record and image, so the state of the key alone causes the refusal. The
// key is judged before any file is deleted: one doubt about it keeps key, image and record
// together.
TEST_F(ProbeLeftovers, ChangedKeyKeepsEverything) {
    const Value expected = probe_debugger_value(folder_.path());
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"subkey", [&] {
             set_debugger(expected);
             ASSERT_EQ(test::create_key(key_ + L"\\sub"), ERROR_SUCCESS);
         }},
        {"use_filter", [&] {
             set_debugger(expected);
             // The mere presence of UseFilter counts. Here it has the wrong type and no data, and
             // in the next case it is a DWORD of zero; both keep the key.
             ASSERT_EQ(test::set_value(key_, L"UseFilter", REG_BINARY, {}), ERROR_SUCCESS);
         }},
        {"filter_without_debugger", [&] {
             ASSERT_EQ(test::set_value(key_, L"UseFilter", REG_DWORD, {0, 0, 0, 0}),
                       ERROR_SUCCESS);
         }},
        {"other_type", [&] {
             set_debugger(Value{REG_EXPAND_SZ, expected.bytes});
         }},
        {"other_text", [&] {
             // This is the regular launcher value for the same folder. It differs from the probe's
             // value only in the option after the quoted path.
             set_debugger(taskmgr::expected_debugger_value(folder_.path()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_files();
        c.change();
        auto r = clean();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), leftover(localized_text("taskManager.probeModified")));
        expect_all_kept();
        // The key is dropped between cases, or a subkey or UseFilter from one case would decide
        // the next. The files need no such step, since they are written anew.
        test::delete_key_tree(key_);
    }
}

// The record is compared as exact bytes: no trimming, no skipped byte order mark, no case folding,
// and an empty record is refused, not treated as absent.
TEST_F(ProbeLeftovers, RecordMustHoldExactlyAProbeName) {
    const std::string cases[] = {
        name_ + "\n",
        name_ + "\r\n",
        " " + name_,
        "\xEF\xBB\xBF" + name_,
        "kavritaskmgrprobe-" + name_.substr(18),
        name_.substr(0, 54) + ".EXE",
        std::string(129, 'a'),
        "",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        write_files();
        // Overwrites only the record. Image and key remain under the true name, so a clean-up that
        // repaired the text and went on would be caught by the check that all is kept.
        write_record(text);
        set_debugger(probe_debugger_value(folder_.path()));
        auto r = clean();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), leftover(localized_text("taskManager.probeRecordInvalid")));
        expect_all_kept();
        EXPECT_TRUE(slot_was_held_);  // the caller closes what the clean-up held
    }
}

TEST_F(ProbeLeftovers, RecordThatIsNotUtf8) {
    write_files();
    std::string text = name_;
    text[20] = '\xFF';
    write_record(text);
    auto r = clean();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), leftover(std::string(kInvalidUtf8Text)));
    EXPECT_TRUE(test::file_exists(record()));
}

TEST_F(ProbeLeftovers, RefusedDeletionNamesTheCause) {
    write_files();
    set_debugger(probe_debugger_value(folder_.path()));
    // Denies everyone the right to set values (0x2) and then allows full access; the deny entry
    // comes first and wins. The key can still be read and recognised as unchanged, but opening it
    // for the change is refused.
    ASSERT_EQ(test::set_key_dacl(key_, L"D:P(D;;0x2;;;WD)(A;;KA;;;WD)"), ERROR_SUCCESS);
    auto r = clean();
    ASSERT_FALSE(r);
    const std::string call = localized_format(
        "taskManager.registryCallFailed",
        {arg("api", "RegOpenKeyExW"), arg("error", error_message(ERROR_ACCESS_DENIED))});
    // Three texts are nested: the failed registry call, the leftover message around it, and the
    // permissions hint that access denied adds on the outside.
    EXPECT_EQ(r.error(),
              localized_format("taskManager.refused.withCause",
                               {arg("error", leftover(call)),
                                arg("cause", localized_text("taskManager.refused.permissions"))}));
    expect_all_kept();
}

// Windows removes a read-only image and record all the same. Wine cannot (it lacks the
// disposition that ignores the attribute): the removal is then refused with access denied, and
// the record, which goes last, stays.
TEST_F(ProbeLeftovers, ReadOnlyFilesAreRemovedOrTheRecordStays) {
    write_files();
    ASSERT_TRUE(::SetFileAttributesW(image().c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::SetFileAttributesW(record().c_str(), FILE_ATTRIBUTE_READONLY));
    auto r = clean();
    if (r) {
        EXPECT_TRUE(folder_.names().empty());
    } else {
        EXPECT_EQ(r.error(), leftover(io_error_text(ERROR_ACCESS_DENIED)));
        EXPECT_TRUE(test::file_exists(record()));
    }
}

// ---- Pure rules ----

TEST(ProbeName, Rule) {
    const std::string middle = "0123456789abcdefABCDEF-0123456789abc";
    ASSERT_EQ(middle.size(), 36u);
    // The middle part must be 36 characters, each a hex digit of either case or a dash, but the
    // dashes need not stand where a GUID has them: 36 dashes pass. Lengths of 35 and 37 fail, and
    // prefix and extension are case-sensitive.
    const std::pair<std::string, bool> cases[] = {
        {"KavriTaskmgrProbe-" + middle + ".exe", true},
        {"KavriTaskmgrProbe-" + std::string(36, '-') + ".exe", true},
        {"KavriTaskmgrProbe-" + std::string(35, 'a') + ".exe", false},
        {"KavriTaskmgrProbe-" + std::string(37, 'a') + ".exe", false},
        {"KavriTaskmgrProbe-" + std::string(35, 'a') + "g.exe", false},
        {"KavriTaskmgrProbe-" + std::string(35, 'a') + "{.exe", false},
        {"KavriTaskMgrProbe-" + middle + ".exe", false},
        {"KavriTaskmgrProbe-" + middle + ".Exe", false},
        {"KavriTaskmgrProbe_" + middle + ".exe", false},
        {"KavriTaskmgrProbe-" + middle + ".exe ", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(is_probe_name(text), ok) << text;
}

TEST(ProbeKeyAction, DecidesOnTheObservation) {
    const Value expected = probe_debugger_value(L"C:\\Program Files\\Kavri Privileged");
    Value no_nul = expected;
    // Cuts the last two bytes, the closing UTF-16 NUL. The text reads the same, but values are
    // compared by their bytes, so the key is kept.
    no_nul.bytes.resize(no_nul.bytes.size() - 2);
    const struct {
        Observation observed;
        ProbeKeyAction action;
    } cases[] = {
        {{std::nullopt, false}, ProbeKeyAction::DeleteKey},
        {{expected, false}, ProbeKeyAction::DeleteValueAndKey},
        {{expected, true}, ProbeKeyAction::Keep},
        {{std::nullopt, true}, ProbeKeyAction::Keep},
        {{no_nul, false}, ProbeKeyAction::Keep},
        {{Value{REG_EXPAND_SZ, expected.bytes}, false}, ProbeKeyAction::Keep},
        {{Value{REG_SZ, {}}, false}, ProbeKeyAction::Keep},
    };
    for (const auto& c : cases) EXPECT_EQ(probe_key_action(c.observed, expected), c.action);
}

TEST(ProbeDebuggerValue, QuotedLauncherAndRedirectOption) {
    EXPECT_EQ(probe_debugger_value(L"C:\\Program Files\\Kavri Privileged"),
              taskmgr::registry_string_value(
                  L"\"C:\\Program Files\\Kavri Privileged\\kavri-taskmgr-launcher.exe\" "
                  L"--probe-redirect"));
}

}  // namespace
}  // namespace kavri::recover
