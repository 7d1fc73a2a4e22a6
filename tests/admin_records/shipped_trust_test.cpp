// As the shipped programs judge them under Wine, runtime folders owned by the user are refused.
#include <gtest/gtest.h>

#include "service/admin/records.h"
#include "tests/admin_standin/admin_files.h"

namespace kavri::test {
namespace {

TEST(ShippedTrust, RuntimeFoldersOwnedByTheUserAreRefused) {
    RuntimeFolder rt;
    const std::wstring image = L"kavri-admin-0123abcd-89ab-cdef-0123-456789abcdef.exe";
    ASSERT_TRUE(write_file(rt / L"launch.json", grant_json(image, L"C:\\k.exe")));
    ASSERT_TRUE(write_file(rt / L"grant.json", grant_json(image, L"C:\\k.exe")));
    auto launch = admin::read_launch_record(rt.user_folder());
    ASSERT_FALSE(launch.ok());
    EXPECT_EQ(launch.error(), kUnsafePath);
    auto grant = admin::find_grant(rt.id(), rt.sid());
    ASSERT_FALSE(grant.ok());
    EXPECT_EQ(grant.error(), kUnsafePath);
}

}  // namespace
}  // namespace kavri::test
