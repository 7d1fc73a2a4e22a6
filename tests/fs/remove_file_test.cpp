/*
 * Deletes real files in a temporary folder, by path through remove_file and through a handle that
 * the test opened for remove_open_file. The fixture gives each test its own folder and clears it
 * away afterwards. Where something was there to delete, a test checks both the returned status and
 * whether the path still exists. Tests that use a handle close it before they look at the path,
 * because a delete requested through a handle may take effect only once the handle is closed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/fs/remove_file.h"
#include "core/win/guid.h"
#include "core/win/text.h"

using namespace kavri;

namespace {

class RemoveFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The fresh GUID keeps overlapping runs, and leftovers of an earlier one, out of this
        // folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("kavri-remove-" + *win::fresh_guid_text());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // A test may leave a read-only file behind, and Windows refuses an ordinary delete of one,
        // so the attributes are reset before remove_all.
        for (auto& e : std::filesystem::recursive_directory_iterator(folder_)) {
            ::SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        std::filesystem::remove_all(folder_);
    }
    std::wstring file(const char* name, bool read_only = false) {
        auto path = (folder_ / name).wstring();
        // The stream is a temporary, so the file is already closed when the attribute is set and
        // when the test deletes it.
        std::ofstream(path.c_str()) << "content";
        if (read_only) ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
        return path;
    }
    // Also true for a folder, which AFolderIsNotRemoved relies on.
    static bool exists(const std::wstring& p) { return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

    std::filesystem::path folder_;
};

TEST_F(RemoveFile, RemovesAFile) {
    auto path = file("plain.txt");
    EXPECT_TRUE(remove_file(path).ok());
    EXPECT_FALSE(exists(path));
}

TEST_F(RemoveFile, AbsentFileGivesItsCode) {
    auto r = remove_file((folder_ / "absent.txt").wstring());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(RemoveFile, ReadOnlyFileIsRemovedOrAccessDenied) {
    // Windows removes it the second way; Wine does not implement that way, and then the error is
    // access denied and the file is still there.
    auto path = file("read-only.txt", true);
    auto r = remove_file(path);
    if (r.ok()) {
        EXPECT_FALSE(exists(path));
    } else {
        EXPECT_EQ(r.error(), DWORD(ERROR_ACCESS_DENIED));
        EXPECT_TRUE(exists(path));
    }
}

TEST_F(RemoveFile, AFolderIsNotRemoved) {
    auto sub = (folder_ / "sub").wstring();
    ASSERT_TRUE(::CreateDirectoryW(sub.c_str(), nullptr));
    EXPECT_FALSE(remove_file(sub).ok());
    EXPECT_TRUE(exists(sub));
}

TEST_F(RemoveFile, ThroughAnOpenHandleRemovesThatFile) {
    auto path = file("open.txt");
    // Removal through a handle needs the DELETE right; the next test opens without it and is
    // refused.
    HANDLE h = ::CreateFileW(path.c_str(), DELETE, 7, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(remove_open_file(h).ok());
    ::CloseHandle(h);
    EXPECT_FALSE(exists(path));
}

TEST_F(RemoveFile, ThroughAHandleWithoutDeleteAccessFails) {
    auto path = file("no-delete.txt");
    HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto r = remove_open_file(h);
    ::CloseHandle(h);
    // An ASSERT leaves the test at once, so the handle is closed before it.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(exists(path));
}

TEST_F(RemoveFile, ReadOnlyThroughAnOpenHandleIsRemovedOrAccessDenied) {
    auto path = file("open-read-only.txt", true);
    // The read-only attribute does not stop an open for DELETE; it matters when the removal is
    // requested.
    HANDLE h = ::CreateFileW(path.c_str(), DELETE, 7, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto r = remove_open_file(h);
    ::CloseHandle(h);
    if (r.ok()) {
        EXPECT_FALSE(exists(path));
    } else {
        EXPECT_EQ(r.error(), DWORD(ERROR_ACCESS_DENIED));
        EXPECT_TRUE(exists(path));
    }
}

}  // namespace
