#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/win/guid.h"
#include "core/win/text.h"
#include "service/taskmgr/record_reader.h"

using namespace kavri;
using namespace kavri::taskmgr;

namespace {

const std::string kOwner = "S-1-5-21-1-2-3-1001";
// The name has 57 characters: 17 for the prefix, 36 for the GUID and 4 for the extension. The
// length cases below are cut from these positions.
const std::string kImage = "kavri-taskmgr-ui-01234567-89ab-cdef-0123-456789abcdef.exe";

// Writes a value as its type followed by its bytes in decimal: the string "ab" gives
// [1,[97,0,98,0,0,0]].
std::string value_json(const Value& v) {
    std::string out = "[" + std::to_string(v.kind) + ",[";
    for (size_t i = 0; i < v.bytes.size(); ++i) out += (i ? "," : "") + std::to_string(v.bytes[i]);
    return out + "]]";
}

// A fresh folder under the temporary folder, removed with what is in it.
class RecordFolder : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t tmp[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, tmp);
        // The temporary path already ends in a backslash, so the folder name is appended directly.
        folder_ = std::wstring(tmp) + L"kavri-record-" + win::widen(*win::fresh_guid_text());
        ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
    }
    // Both removals are tried on the record path because one test puts a folder there; the call
    // that does not fit just fails. The outer folder comes last, since only an empty one can be
    // removed.
    void TearDown() override {
        ::DeleteFileW(record_path().c_str());
        ::RemoveDirectoryW(record_path().c_str());
        ::RemoveDirectoryW(folder_.c_str());
    }
    std::wstring record_path() const { return folder_ + L"\\taskmgr-recovery.json"; }
    // CREATE_ALWAYS cuts an existing file to zero, so a shorter record leaves no tail of a longer
    // one when a test writes several in turn.
    void write(const std::string& bytes) {
        HANDLE f = ::CreateFileW(record_path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                 nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        ASSERT_TRUE(::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
        ::CloseHandle(f);
    }
    // The defaults together form an acceptable record. Version, earlier state and replacement are
    // inserted as raw JSON, the other arguments between quotes without escaping. An empty
    // replacement stands for the value expected in this folder.
    std::string record(const std::string& owner = kOwner, const std::string& image = kImage,
                       const std::string& replacement = "", const std::string& before = "[null,false]",
                       const std::string& version = "1", const std::string& phase = "active") const {
        const std::string repl =
            replacement.empty() ? value_json(expected_debugger_value(folder_)) : replacement;
        return R"({"version":)" + version + R"(,"owner":")" + owner + R"(","image":")" + image +
               R"(","before":)" + before + R"(,"replacement":)" + repl + R"(,"phase":")" + phase +
               R"("})";
    }
    Result<std::optional<Journal>, Message> read() const { return read_recovery_record(folder_); }

    std::wstring folder_;
};

// A failed ASSERT returns from this helper only, so the calling test goes on to its next case; the
// label tells which one failed.
void expect_error(const Result<std::optional<Journal>, Message>& r, const std::string& text,
                  const char* what) {
    ASSERT_FALSE(r.ok()) << what;
    EXPECT_EQ(r.error(), text) << what;
}

// Keeps a file open as another program would, with the access and sharing given.
class Holder {
public:
    Holder(const std::wstring& path, DWORD access, DWORD share)
        : h_(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~Holder() {
        if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool held() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

}  // namespace

TEST(RegistryValue, IsUtf16WithOneNul) {
    const Value ab = registry_string_value(L"ab");
    EXPECT_EQ(ab.kind, 1u);
    EXPECT_EQ(ab.bytes, (std::vector<uint8_t>{0x61, 0, 0x62, 0, 0, 0}));
    EXPECT_EQ(registry_string_value(L"").bytes, (std::vector<uint8_t>{0, 0}));
    // The low byte comes first: U+4E2D is stored as 2D 4E, followed by two zero bytes for the NUL.
    EXPECT_EQ(registry_string_value(L"\u4e2d").bytes, (std::vector<uint8_t>{0x2d, 0x4e, 0, 0}));
}

TEST(RegistryValue, ExpectedLauncherValue) {
    EXPECT_EQ(expected_debugger_value(L"C:\\Program Files\\Kavri Privileged"),
              registry_string_value(
                  L"\"C:\\Program Files\\Kavri Privileged\\kavri-taskmgr-launcher.exe\" --task-manager"));
}

// A missing folder counts as a missing record: both succeed with an empty result, so callers need
// not create the folder before asking.
TEST_F(RecordFolder, NoRecordIsAbsent) {
    auto r = read();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->has_value());
    auto missing_folder = read_recovery_record(folder_ + L"\\no-such-folder");
    ASSERT_TRUE(missing_folder.ok()) << missing_folder.error();
    EXPECT_FALSE(missing_folder->has_value());
}

TEST_F(RecordFolder, SoundRecordInEveryPhase) {
    for (const char* phase : {"prepared", "active", "restoring", "restored"}) {
        // Blanks, line ends and tabs after the closing brace are accepted; other trailing text is
        // not, as the corrupt cases show.
        write(record(kOwner, kImage, "", "[null,false]", "1", phase) + " \r\n\t");
        auto r = read();
        ASSERT_TRUE(r.ok()) << phase << ": " << r.error();
        ASSERT_TRUE(r->has_value());
        EXPECT_EQ((*r)->owner, kOwner);
        EXPECT_EQ((*r)->image, kImage);
        EXPECT_EQ(phase_name((*r)->phase), std::string(phase));
    }
}

TEST_F(RecordFolder, SizeLimitIs65536Bytes) {
    const std::string body = record();
    // Padding with blanks keeps the JSON valid, so only the size can decide: 65536 bytes pass and
    // one more is refused.
    write(body + std::string(65536 - body.size(), ' '));
    auto at_limit = read();
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    EXPECT_TRUE(at_limit->has_value());

    write(body + std::string(65537 - body.size(), ' '));
    expect_error(read(), localized_text("taskManager.recordTooLong"), "65537 bytes");
}

TEST_F(RecordFolder, TheRecordItselfIsInspected) {
    write(record());
    {   // Another holder that may delete the record: the reader cannot pin it, so it refuses it.
        const Holder deleter(record_path(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_TRUE(deleter.held());
        expect_error(read(), error_message(ERROR_SHARING_VIOLATION), "held with delete access");
    }
    auto released = read();
    ASSERT_TRUE(released.ok()) << released.error();
    EXPECT_TRUE(released->has_value());
}

// Held without sharing, a record cannot be inspected; its size is still told, and first.
TEST_F(RecordFolder, SizeIsToldBeforeTheInspection) {
    const std::string body = record();
    write(body + std::string(65537 - body.size(), ' '));
    {
        const Holder exclusive(record_path(), GENERIC_READ, 0);
        ASSERT_TRUE(exclusive.held());
        expect_error(read(), localized_text("taskManager.recordTooLong"), "65537 bytes, held");
    }
    write(body);
    const Holder exclusive(record_path(), GENERIC_READ, 0);
    ASSERT_TRUE(exclusive.held());
    expect_error(read(), error_message(ERROR_SHARING_VIOLATION), "sound record, held");
}

TEST_F(RecordFolder, NotTheRecordFormIsCorrupt) {
    for (const std::string& text :
         {record() + "x", record() + ",", "\xEF\xBB\xBF" + record(), std::string(), std::string("{}"),
          record().substr(0, 40),
          record(kOwner, kImage, "", R"({"debugger":null,"filtered":truefalse})")}) {
        write(text);
        expect_error(read(), localized_text("taskManager.recordCorrupt"), text.c_str());
    }
}

// These records are well formed and fail on what they say. The earlier state must be exactly null
// and false, and the replacement must match in type and in every byte.
TEST_F(RecordFolder, AcceptanceChecksGiveMismatch) {
    const std::wstring other = L"C:\\Program Files\\Other";
    Value second_nul = expected_debugger_value(folder_);
    // Two zero bytes make one more UTF-16 NUL. The visible text stays the same, but the byte
    // comparison fails.
    second_nul.bytes.push_back(0);
    second_nul.bytes.push_back(0);
    Value expand = expected_debugger_value(folder_);
    expand.kind = 2;
    const std::string image_upper_ext = kImage.substr(0, 53) + ".EXE";
    struct Case {
        const char* name;
        std::string text;
    };
    // The image lengths are 52 + 4 = 56 and 53 + 1 + 4 = 58, one to either side of the required
    // 57. The last case has a bad owner as well and must still give the mismatch, which shows that
    // the image is checked first.
    const Case cases[] = {
        {"version 2", record(kOwner, kImage, "", "[null,false]", "2")},
        {"version 0", record(kOwner, kImage, "", "[null,false]", "0")},
        {"filtered before", record(kOwner, kImage, "", "[null,true]")},
        {"debugger before", record(kOwner, kImage, "", "[[1,[0,0]],false]")},
        {"second NUL unit", record(kOwner, kImage, value_json(second_nul))},
        {"REG_EXPAND_SZ", record(kOwner, kImage, value_json(expand))},
        {"another folder's launcher", record(kOwner, kImage, value_json(expected_debugger_value(other)))},
        {"image with EXE", record(kOwner, image_upper_ext)},
        {"image of 56 bytes", record(kOwner, kImage.substr(0, 52) + ".exe")},
        {"image of 58 bytes", record(kOwner, kImage.substr(0, 53) + "0.exe")},
        {"image and owner both bad", record("S-1-5-18", "kavri.exe")},
    };
    for (const auto& c : cases) {
        write(c.text);
        expect_error(read(), localized_text("taskManager.recordMismatch"), c.name);
    }
}

// All else in these records is sound, so the owner check is reached and reports Win32 code 87,
// invalid parameter. The second SID is refused for the leading zero in 01.
TEST_F(RecordFolder, OwnerIsCheckedLast) {
    write(record("S-1-5-18"));
    expect_error(read(), error_message(87), "system account");
    write(record("S-1-5-21-01-2-3"));
    expect_error(read(), error_message(87), "not canonical");
}

// Opening a folder as if it were a file is denied by Windows. That must surface as a read error
// and not pass for an absent record.
TEST_F(RecordFolder, AFolderInPlaceOfTheRecordFailsToRead) {
    ASSERT_TRUE(::CreateDirectoryW(record_path().c_str(), nullptr));
    expect_error(read(), io_error_text(ERROR_ACCESS_DENIED), "folder");
}

TEST_F(RecordFolder, RefusalLeavesTheFileAlone) {
    const std::string text = record() + "x";
    write(text);
    ASSERT_FALSE(read().ok());
    HANDLE f = ::CreateFileW(record_path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The buffer is ten bytes larger than the text, so bytes appended to the file would be read
    // and break the comparison.
    std::string back(text.size() + 10, '\0');
    DWORD got = 0;
    ::ReadFile(f, back.data(), static_cast<DWORD>(back.size()), &got, nullptr);
    ::CloseHandle(f);
    // Shortens the buffer to what was read; a truncated file then differs in length instead of
    // being hidden by the zero padding.
    back.resize(got);
    EXPECT_EQ(back, text);
}
