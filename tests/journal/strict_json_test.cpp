/*
 * Checks that StrictJson reads a whole text as one unsigned 32-bit number only in plain decimal
 * form.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "service/taskmgr/strict_json.h"

using kavri::taskmgr::StrictJson;

namespace {

// Gives nullopt both when u32 refuses the text and when something other than the number is left
// over.
std::optional<uint32_t> u32_of(const std::string& text) {
    StrictJson in(text);
    uint32_t value = 7;
    if (!in.u32(value) || !in.at_end()) return std::nullopt;
    return value;
}

TEST(StrictJson, U32TakesPlainDigitsUpToTheLargest) {
    EXPECT_EQ(u32_of("0"), 0u);
    EXPECT_EQ(u32_of(" 4294967295 "), 4294967295u);
    for (const char* refused : {"4294967296", "99999999999999999999", "-1", "-0", "01", "1.0", "1e0",
                                "+1", "", "null", "\"1\""}) {
        EXPECT_EQ(u32_of(refused), std::nullopt) << refused;
    }
}

}  // namespace
