// Linked with the shipped trusted accounts: under Wine the self-test record is owned by the test
// user, so its inspection refuses it and nothing is removed.
#include <gtest/gtest.h>

#include "core/diagnostics/error_text.h"
#include "core/diagnostics/failure_code.h"
#include "core/i18n/catalog.h"
#include "core/win/text.h"
#include "recover/probe_cleanup.h"
#include "tests/registry/test_key.h"
#include "tests/support/scratch_folder.h"

namespace kavri::recover {
namespace {

TEST(ProbeLeftoversShipped, UntrustedRecordStopsTheCleanUp) {
    test::ScratchFolder folder;
    const std::string name = "KavriTaskmgrProbe-" + win::narrow(test::fresh_guid()) + ".exe";
    ASSERT_TRUE(test::write_file(folder.child(L"taskmgr-probe.txt"), name));
    ASSERT_TRUE(test::write_file(folder.child(win::widen(name)), "MZ"));
    win::UniqueHandle slot;
    auto r = clean_probe_leftovers(folder.path(), slot);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), localized_format("taskManager.probeLeftoverFailed",
                                          {arg("error", error_message(kUnsafePath))}));
    EXPECT_FALSE(slot.valid());
    EXPECT_EQ(folder.names().size(), 2u);
}

}  // namespace
}  // namespace kavri::recover
