// The TrustedInstaller lookup runs once per process, on first need, and a failure is remembered.
// The test counts the real lookups by routing this program's import of LookupAccountNameW
// through a counter that forwards to advapi32.
#include <gtest/gtest.h>

#include <type_traits>

#include "core/path_safety.h"
#include "core/path_safety_decision.h"
#include "tests/path_safety/descriptors.h"
#include "tests/support/import_patch.h"

using namespace kavri;
using kavri::test::Subject;

namespace {

using LookupFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, PSID, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE);
LookupFn g_real_lookup = nullptr;
// Counts attempts, not successes: it rises before the call is forwarded, so a lookup that fails is
// seen too.
int g_lookups = 0;

// The signature and calling convention must match the real function exactly, because existing call
// sites reach this one through the patched slot. Result and last error pass through unchanged.
BOOL WINAPI counting_lookup(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sid_size,
                            LPWSTR domain, LPDWORD domain_size, PSID_NAME_USE use) {
    ++g_lookups;
    return g_real_lookup(system, account, sid, sid_size, domain, domain_size, use);
}

}  // namespace

TEST(TrustedInstallerLookup, RunsOnceOnFirstNeedAndIsRemembered) {
    const test::ImportPatch patch("advapi32.dll", "LookupAccountNameW", reinterpret_cast<void*>(&counting_lookup));
    ASSERT_TRUE(patch.active());
    g_real_lookup = patch.original<std::remove_pointer_t<LookupFn>>();

    // Administrators and SYSTEM are settled without the lookup.
    Subject plain = Subject::with_owner(path_safety::kAdministratorsSid)
                        .allow(FILE_ALL_ACCESS, path_safety::kLocalSystemSid)
                        .allow(FILE_ALL_ACCESS, path_safety::kAdministratorsSid);
    ASSERT_TRUE(plain.built());
    EXPECT_TRUE(path_safety::check_owner_and_dacl(plain.owner(), plain.dacl()).ok());
    EXPECT_EQ(g_lookups, 0);

    // The first account that is neither needs it.
    Subject by_installer = Subject::with_owner(test::kTrustedInstallerSid).allow(FILE_ALL_ACCESS, test::kTrustedInstallerSid);
    ASSERT_TRUE(by_installer.built());
    const auto first = path_safety::check_owner_and_dacl(by_installer.owner(), by_installer.dacl());
    EXPECT_EQ(g_lookups, 1);

    const auto installer = trusted_installer_sid();
    if (installer) {
        EXPECT_EQ(*installer, test::kTrustedInstallerSid);
        EXPECT_TRUE(first.ok());
    } else {
        // Under Wine the account is unknown (1332): TrustedInstaller is then not trusted.
        ASSERT_FALSE(first.ok());
        EXPECT_EQ(first.error(), kUnsafePath);
    }

    for (int i = 0; i < 3; ++i) {
        Subject member = Subject::with_owner(test::kMemberUserSid);
        EXPECT_EQ(path_safety::check_owner_and_dacl(member.owner(), member.dacl()).error(), kUnsafePath);
        EXPECT_EQ(path_safety::check_owner_and_dacl(by_installer.owner(), by_installer.dacl()).ok(), first.ok());
        EXPECT_EQ(trusted_installer_sid(), installer);
    }
    EXPECT_EQ(g_lookups, 1);
}
