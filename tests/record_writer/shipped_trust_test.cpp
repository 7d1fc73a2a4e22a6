// Linked with the shipped trusted accounts: under Wine every file is owned by the test user, so
// the inspection of an existing record refuses it.
#include <gtest/gtest.h>

#include "core/diagnostics/error_text.h"
#include "core/diagnostics/failure_code.h"
#include "recover/record_writer.h"
#include "tests/support/scratch_folder.h"

namespace kavri::recover {
namespace {

taskmgr::Journal sample() {
    taskmgr::Journal j;
    j.owner = "S-1-5-21-1-2-3-1001";
    j.image = "kavri-taskmgr-ui-0123456789abcdef0123456789abcdef0123.exe";
    j.replacement = {1, {0, 0}};
    return j;
}

TEST(WriteRecoveryRecordShipped, UntrustedRecordIsRefusedBeforeAnyStageFile) {
    test::ScratchFolder folder;
    const std::wstring record = folder.child(L"taskmgr-recovery.json");
    ASSERT_TRUE(test::write_file(record, "old record"));
    auto written = write_recovery_record(folder.path(), sample());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), error_message(kUnsafePath));
    EXPECT_EQ(test::read_file(record), "old record");
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"taskmgr-recovery.json"});
}

TEST(WriteRecoveryRecordShipped, AbsentRecordIsWrittenWithoutInspection) {
    test::ScratchFolder folder;
    ASSERT_TRUE(write_recovery_record(folder.path(), sample()));
    EXPECT_EQ(test::read_file(folder.child(L"taskmgr-recovery.json")),
              journal_pretty_text(sample()));
}

}  // namespace
}  // namespace kavri::recover
