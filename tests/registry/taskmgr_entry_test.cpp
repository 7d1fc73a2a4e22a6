// Runs against the real IFEO key of taskmgr.exe (under its resource lock) and puts it back.
#include <gtest/gtest.h>

#include "recover/registry.h"
#include "tests/registry/test_key.h"

namespace kavri::recover {
namespace {

// Saves the entry before each test and restores it afterwards, since the test changes a key that
// programs really use.
class TaskmgrEntry : public ::testing::Test {
protected:
    void SetUp() override {
        auto o = read_ifeo_entry(kTaskmgrKey);
        ASSERT_TRUE(o);
        saved_ = *o;
        existed_ = test::key_exists(kTaskmgrKey);
    }
    void TearDown() override {
        // A key that wasn't there before is deleted whole, because removing only the value would
        // leave an empty key behind.
        if (!existed_) {
            ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTaskmgrKey);
            return;
        }
        ASSERT_TRUE(write_debugger_value(kTaskmgrKey, saved_.debugger));
    }
    Observation saved_;
    // Kept separately, as an empty saved_ can't tell a missing key from an empty one.
    bool existed_ = false;
};

TEST_F(TaskmgrEntry, ChangeAndReadBack) {
    const Value v{REG_SZ, {'x', 0, 0, 0}};
    ASSERT_TRUE(change_debugger_value(v));
    auto o = read_taskmgr_entry();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->debugger, v);
    ASSERT_TRUE(change_debugger_value(std::nullopt));
    o = read_taskmgr_entry();
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->debugger);
}

}  // namespace
}  // namespace kavri::recover
