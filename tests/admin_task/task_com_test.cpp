// The account lookups and the Task Scheduler path as far as Wine carries them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "launcher/admin_task.h"
#include "tests/admin_standin/admin_files.h"
#include "tests/admin_task/registered_task.h"

namespace kavri::launcher {
namespace {

std::string own_name() {
    wchar_t buf[256];
    DWORD n = 256;
    ::GetUserNameW(buf, &n);
    return test::narrow_ascii(std::wstring(buf));
}

const std::wstring kCopy = L"C:\\nowhere\\kavri-admin-0123abcd-89ab-cdef-0123-456789abcdef.exe";

TEST(AccountLookup, OwnUserNameIsAUserAccountWithTheTokensSid) {
    auto found = lookup_account(own_name());
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->use, kSidTypeUser);
    EXPECT_EQ(found->sid, test::own_user_sid());
    auto resolved = resolve_account_sid(own_name());
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(*resolved, test::own_user_sid());
}

TEST(AccountLookup, UnknownNameGivesTheLookupsCode) {
    auto found = lookup_account("kavri-nobody-" + test::narrow_ascii(test::fresh_guid()));
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), 1332u);  // ERROR_NONE_MAPPED
}

TEST(RunAdminTask, MissingTaskGivesFileNotFoundAndLeavesComAsItWas) {
    const std::string id = test::narrow_ascii(test::fresh_guid());
    auto result = run_admin_task(id, test::own_user_sid(), kCopy, "7b7d");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), 2u);
    // Its own initialisation was balanced: the thread is back outside COM.
    EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ::CoUninitialize();
}

TEST(RunAdminTask, SingleThreadedApartmentIsToleratedAndKept) {
    ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    const std::string id = test::narrow_ascii(test::fresh_guid());
    auto result = run_admin_task(id, test::own_user_sid(), kCopy, "7b7d");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), 2u);
    // Still in the apartment this test entered: nothing uninitialised it.
    EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    ::CoUninitialize();
    ::CoUninitialize();
}

TEST(RunAdminTask, RegisteredTaskIsOpenedAndItsPropertiesRead) {
    const std::string id = test::narrow_ascii(test::fresh_guid());
    const test::RegisteredTask task(admin_task_name(id, test::own_user_sid()), test::own_user_sid(),
                                   kCopy);
    ASSERT_TRUE(task.registered());
    auto result = run_admin_task(id, test::own_user_sid(), kCopy, "7b7d");
    // Wine opens the task but cannot read its principal: the read's code comes back whole.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), 0x80004001u);  // E_NOTIMPL
}

}  // namespace
}  // namespace kavri::launcher
