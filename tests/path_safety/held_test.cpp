// What a held inspection handle pins. Linked with the test trust, under which Wine's files pass.
#include <gtest/gtest.h>

#include "core/path_safety.h"
#include "tests/support/scratch_folder.h"

using namespace kavri;

namespace {

constexpr DWORD kSharingViolation = ERROR_SHARING_VIOLATION;

// The Win32 call is evaluated as the argument, so the body reads GetLastError before another call
// can overwrite it. A success gives 0, whatever stale code the thread still carries.
DWORD last_error_of(BOOL ok) { return ok ? 0 : ::GetLastError(); }

}  // namespace

TEST(HeldInspection, FileCannotBeDeletedMovedOrReplaced) {
    test::ScratchFolder scratch;
    const std::wstring file = scratch.make_file(L"kavri-taskmgr-ui-held.exe");
    const std::wstring other = scratch.make_file(L"replacement.exe");
    auto held = inspect_path(file);
    ASSERT_TRUE(held.ok()) << held.error();

    // Deleting or renaming opens the file with DELETE access, which the holder must share. The
    // inspection handle does not, so both calls fail with a sharing violation instead of taking
    // effect later.
    EXPECT_EQ(last_error_of(::DeleteFileW(file.c_str())), kSharingViolation);
    EXPECT_EQ(last_error_of(::MoveFileExW(file.c_str(), scratch.child(L"moved.exe").c_str(), 0)),
              kSharingViolation);
    // Only failure is required here, since replacing an open target can report another code than
    // the plain move does. The next line checks that the refused replacement left its source in
    // place.
    EXPECT_NE(last_error_of(::MoveFileExW(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)), 0u);
    EXPECT_NE(::GetFileAttributesW(other.c_str()), INVALID_FILE_ATTRIBUTES);

    // Readers and writers that share with the holder still get in.
    HANDLE reader = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    ::CloseHandle(reader);
    HANDLE writer = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    ::CloseHandle(writer);

    // This closes the held handle, and the deletion must then succeed, which shows that nothing
    // else was blocking it. The reader and writer above have to be closed by now, because neither
    // of them shares deletion.
    held->reset();
    EXPECT_EQ(last_error_of(::DeleteFileW(file.c_str())), 0u);
}

TEST(HeldInspection, FolderCannotBeRemovedOrMoved) {
    test::ScratchFolder scratch;
    const std::wstring folder = scratch.make_folder(L"Kavri Privileged");
    auto held = inspect_path(folder);
    ASSERT_TRUE(held.ok()) << held.error();

    EXPECT_EQ(last_error_of(::RemoveDirectoryW(folder.c_str())), kSharingViolation);
    EXPECT_EQ(last_error_of(::MoveFileExW(folder.c_str(), scratch.child(L"elsewhere").c_str(), 0)),
              kSharingViolation);
    EXPECT_NE(::GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);

    held->reset();
    EXPECT_EQ(last_error_of(::RemoveDirectoryW(folder.c_str())), 0u);
}

// Callers hold a folder and inspect what lies in it, or inspect one object from two places.
TEST(HeldInspection, HeldObjectsCanBeInspectedAgain) {
    test::ScratchFolder scratch;
    const std::wstring folder = scratch.make_folder(L"runtime");
    const std::wstring file = scratch.make_file(L"runtime\\launch.json");
    auto folder_handle = inspect_path(folder);
    ASSERT_TRUE(folder_handle.ok()) << folder_handle.error();
    // Both results stay alive together with the folder's handle, so this fails if the inspection
    // asked for an access that its own share mode denies to a second inspection.
    auto first = inspect_path(file);
    auto second = inspect_path(file);
    EXPECT_TRUE(first.ok());
    EXPECT_TRUE(second.ok());
    auto folder_again = inspect_path(folder);
    EXPECT_TRUE(folder_again.ok());
}
