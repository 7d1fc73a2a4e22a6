#include "recover/elevation.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace kavri::recover {
namespace {

// Wine runs every process with a full administrator token; the answer must follow the token and
// not be remembered.
TEST(Elevation, FollowsTheProcessToken) {
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_ELEVATION e{};
    DWORD n = 0;
    ASSERT_TRUE(::GetTokenInformation(token, TokenElevation, &e, sizeof e, &n));
    ::CloseHandle(token);
    EXPECT_EQ(is_elevated(), e.TokenIsElevated != 0);
    EXPECT_EQ(is_elevated(), is_elevated());
}

}  // namespace
}  // namespace kavri::recover
