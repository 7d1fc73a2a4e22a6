// The elevated restore on a privileged folder of the test's own, with a Program Files folder of
// its own above it: what the restore holds while it runs, which folders it refuses, and which
// window copies it leaves. No record is given to the restore itself, so it only reads the real
// taskmgr.exe entry and changes nothing outside the test's folders.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include "core/i18n/catalog.h"
#include "core/win/text.h"
#include "core/win/unique.h"
#include "recover/restore.h"
#include "service/taskmgr/record_reader.h"
#include "tests/restore/recover_fixture.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

namespace kavri::test {
namespace {

using recover::RestoreStage;

const char* stage_name(RestoreStage stage) {
    switch (stage) {
        case RestoreStage::LockTaken: return "LockTaken";
        case RestoreStage::LeftoversCleaned: return "LeftoversCleaned";
        case RestoreStage::EntryRestored: return "EntryRestored";
        case RestoreStage::CopiesRemoved: return "CopiesRemoved";
    }
    return "?";
}

// 0 when the path opens with this access and share mode, else the error.
DWORD open_error(const std::wstring& path, DWORD access, DWORD share) {
    win::UniqueHandle h(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h ? ERROR_SUCCESS : ::GetLastError();
}

// Lets every account write the folder. Under Wine this sets the Unix mode bits, from which the
// access list it reports is made (o+w gives Everyone write access).
void let_everyone_write(const std::wstring& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;WD)", 1, &sd,
                                                                       nullptr));
    win::UniqueSecurityDescriptor owned(sd);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    ASSERT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
}

class RestoreInFolder : public ::testing::Test {
protected:
    ScratchFolder program_files;
    const std::wstring folder = program_files.make_folder(L"Kavri Privileged");
    const std::wstring lock = folder + L"\\install.lock";
};

// Every opener meets the lock while the restore runs, whatever it asks for and however much it
// shares; once the restore has ended, the lock is free.
TEST_F(RestoreInFolder, HoldsInstallLockWithoutSharingThroughoutAndReleasesIt) {
    const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    std::vector<std::string> seen;
    auto r = recover::restore_entry_in(folder, [&](RestoreStage stage) {
        seen.push_back(std::string(stage_name(stage)) + " read " +
                       std::to_string(open_error(lock, GENERIC_READ, share_all)) + " write " +
                       std::to_string(open_error(lock, GENERIC_WRITE, share_all)) + " delete " +
                       std::to_string(open_error(lock, DELETE, share_all)));
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(seen, (std::vector<std::string>{"LockTaken read 32 write 32 delete 32",
                                              "LeftoversCleaned read 32 write 32 delete 32",
                                              "EntryRestored read 32 write 32 delete 32",
                                              "CopiesRemoved read 32 write 32 delete 32"}));
    EXPECT_EQ(open_error(lock, GENERIC_WRITE, 0), static_cast<DWORD>(ERROR_SUCCESS))
        << "the lock is released when the restore ends";
}

struct Loosened {
    const char* name;
    bool program_files_writable;
    bool folder_writable;
};
void PrintTo(const Loosened& l, std::ostream* os) { *os << l.name; }

class FolderWritableByOthers : public RestoreInFolder,
                               public ::testing::WithParamInterface<Loosened> {};

TEST_P(FolderWritableByOthers, IsRefusedBeforeTheLock) {
    if (GetParam().program_files_writable) let_everyone_write(program_files.path());
    if (GetParam().folder_writable) let_everyone_write(folder);
    auto r = recover::restore_entry_in(folder);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), localized_text("service.unsafePath"));
    EXPECT_FALSE(file_exists(lock));
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderWritableByOthers,
                         ::testing::Values(Loosened{"ProgramFiles", true, false},
                                           Loosened{"Privileged", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestoreInFolder, SafeFoldersAreAccepted) {
    auto r = recover::restore_entry_in(folder);
    EXPECT_TRUE(r) << r.error();
    EXPECT_TRUE(file_exists(lock));
}

// Which window copies the removal of stale copies leaves, by the record it finds.
struct CopiesCase {
    const char* name;
    std::optional<taskmgr::Phase> phase;  // none: no record
    bool corrupt_record;
    bool image_left;
    bool other_copy_left;
};
void PrintTo(const CopiesCase& c, std::ostream* os) { *os << c.name; }

class StaleCopies : public RestoreInFolder, public ::testing::WithParamInterface<CopiesCase> {};

TEST_P(StaleCopies, LeaveTheRecordedCopyWhileTheRecordIsNotRestored) {
    const CopiesCase& c = GetParam();
    const std::wstring image = win::widen(ui_copy_name('a'));
    const std::wstring other = win::widen(ui_copy_name('b'));
    const std::wstring foreign = L"kavri-taskmgr-ui-notes.txt";
    if (c.phase) {
        taskmgr::Journal record = product_record(*c.phase, ui_copy_name('a'));
        record.replacement = taskmgr::expected_debugger_value(folder);
        ASSERT_TRUE(write_file(folder + L"\\taskmgr-recovery.json", record_json(record)));
        auto read = taskmgr::read_recovery_record(folder);
        ASSERT_TRUE(read && read->has_value()) << "the record is accepted";
    }
    if (c.corrupt_record) {
        ASSERT_TRUE(write_file(folder + L"\\taskmgr-recovery.json", "{\"version\": 1,"));
    }
    for (const auto& name : {image, other, foreign}) {
        ASSERT_TRUE(write_file(folder + L"\\" + name, "copy"));
    }

    recover::remove_ui_copies(folder);
    EXPECT_EQ(file_exists(folder + L"\\" + image), c.image_left);
    EXPECT_EQ(file_exists(folder + L"\\" + other), c.other_copy_left);
    EXPECT_TRUE(file_exists(folder + L"\\" + foreign));
}

using taskmgr::Phase;
INSTANTIATE_TEST_SUITE_P(
    Records, StaleCopies,
    ::testing::Values(CopiesCase{"Prepared", Phase::Prepared, false, true, false},
                      CopiesCase{"Active", Phase::Active, false, true, false},
                      CopiesCase{"Restoring", Phase::Restoring, false, true, false},
                      CopiesCase{"Restored", Phase::Restored, false, false, false},
                      CopiesCase{"NoRecord", std::nullopt, false, false, false},
                      CopiesCase{"UnreadableRecord", std::nullopt, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavri::test
