// The inspection on real objects, as the shipped programs judge them.
#include <gtest/gtest.h>

#include "core/path_safety.h"
#include "tests/support/scratch_folder.h"

using namespace kavri;

namespace {

FailureCode inspect_code(const std::wstring& path) {
    auto r = inspect_path(path);
    return r ? 0 : r.error();
}

}  // namespace

TEST(PrivilegedFolder, LiesUnderProgramFiles) {
    wchar_t program_files[MAX_PATH];
    ASSERT_GT(::GetEnvironmentVariableW(L"ProgramW6432", program_files, MAX_PATH), 0u);
    auto folder = privileged_folder();
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(*folder, std::wstring(program_files) + L"\\Kavri Privileged");
}

TEST(InspectPath, MissingObjectOrParentGivesItsWin32Code) {
    test::ScratchFolder scratch;
    EXPECT_EQ(inspect_code(scratch.child(L"absent.json")), static_cast<FailureCode>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(inspect_code(scratch.child(L"absent\\taskmgr-recovery.json")),
              static_cast<FailureCode>(ERROR_PATH_NOT_FOUND));
}

// A file or folder the current user owns is never trusted by the shipped programs (and under
// Wine every object is owned by the current user).
TEST(InspectPath, ShippedTrustRefusesWhatAMemberUserOwns) {
    test::ScratchFolder scratch;
    EXPECT_EQ(inspect_code(scratch.make_file(L"record.json")), kUnsafePath);
    EXPECT_EQ(inspect_code(scratch.make_folder(L"runtime")), kUnsafePath);
    EXPECT_EQ(inspect_code(scratch.path()), kUnsafePath);
}

// The inspection reads the object, so a holder that does not share reading keeps it out.
TEST(InspectPath, HolderWithoutReadSharingGivesSharingViolation) {
    test::ScratchFolder scratch;
    const std::wstring file = scratch.make_file(L"held.bin");
    for (DWORD share : {DWORD{0}, DWORD{FILE_SHARE_WRITE}, DWORD{FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        HANDLE other = ::CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(inspect_code(file), static_cast<FailureCode>(ERROR_SHARING_VIOLATION)) << share;
        ::CloseHandle(other);
    }
    // A holder with delete access conflicts with the missing delete sharing.
    HANDLE deleter = ::CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(deleter, INVALID_HANDLE_VALUE);
    EXPECT_EQ(inspect_code(file), static_cast<FailureCode>(ERROR_SHARING_VIOLATION));
    ::CloseHandle(deleter);
}
