#pragma once
// The start-up tests' fixture: the runtime layout of startup_layout.h, whose steps end the test
// when they fail.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/admin_startup/startup_layout.h"

namespace kavri::test {

class AdminStartup : public ::testing::Test, protected StartupLayout {
protected:
    void place_copy(const std::wstring& build) { ASSERT_TRUE(StartupLayout::place_copy(build)); }
    std::wstring place_source(const std::wstring& build) {
        const std::wstring path = StartupLayout::place_source(build);
        EXPECT_FALSE(path.empty());
        return path;
    }
    void write_launch(const std::wstring& source) {
        ASSERT_TRUE(StartupLayout::write_launch(source));
    }
    void write_grant(const std::wstring& source) {
        ASSERT_TRUE(StartupLayout::write_grant(source));
    }

    RunResult launch(const std::vector<std::wstring>& args) { return run_trusted_launch(args); }
};

}  // namespace kavri::test
