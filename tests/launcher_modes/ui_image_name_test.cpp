/*
 * Pins the exact form of name that is_ui_image_name accepts: a fixed lower-case prefix, 36 hex
 * digits or hyphens, and a lower-case .exe.
 */
#include <gtest/gtest.h>

#include "service/taskmgr/journal.h"

using kavri::taskmgr::is_ui_image_name;

TEST(UiImageName, AcceptsOnlyThePrefixThirtySixNameCharactersAndExe) {
    const std::string middle = "0123abcd-ABCD-ef01-2345-6789abcdef01";
    const std::string good = "kavri-taskmgr-ui-" + middle + ".exe";
    // 17 bytes of prefix, 36 in the middle and 4 of extension make 57.
    ASSERT_EQ(good.size(), 57u);
    EXPECT_TRUE(is_ui_image_name(good));
    // Hyphens alone pass, so the check looks at the set of characters and not at how they are
    // grouped.
    EXPECT_TRUE(is_ui_image_name("kavri-taskmgr-ui-" + std::string(36, '-') + ".exe"));
    EXPECT_TRUE(is_ui_image_name("kavri-taskmgr-ui-" + std::string(36, 'F') + ".exe"));
    EXPECT_TRUE(is_ui_image_name("kavri-taskmgr-ui-" + std::string(36, '9') + ".exe"));

    // A wrong last character such as g follows 35 valid ones, which keeps the length at 57, so the
    // length check cannot be what refuses it.
    const std::vector<std::string> bad = {
        "",
        "kavri-taskmgr-ui-" + middle.substr(1) + ".exe",            // 56 bytes
        "kavri-taskmgr-ui-" + middle + "0.exe",                      // 58 bytes
        "kavri-taskmgr-ui-" + middle + ".EXE",
        "kavri-taskmgr-ui-" + middle + ".Exe",
        "Kavri-taskmgr-ui-" + middle + ".exe",
        "kavri-taskmgr-UI-" + middle + ".exe",
        "kavri-taskmgr-ui-" + std::string(35, 'a') + "g.exe",
        "kavri-taskmgr-ui-" + std::string(35, 'a') + "G.exe",
        "kavri-taskmgr-ui-" + std::string(35, 'a') + "_.exe",
        "kavri-taskmgr-ui-" + std::string(35, 'a') + " .exe",
        "kavri-taskmgr-ui-" + std::string(34, 'a') + "\xC3\xA9.exe",  // é: two bytes, 57 in all
        "kavri-taskmgr-ui-" + std::string(35, 'a') + std::string(1, '\0') + ".exe",
        "kavri-taskmgr-ui-" + middle + ".ex\0",
        "xkavri-taskmgr-ui-" + middle.substr(1) + ".exe",
    };
    for (const auto& name : bad) EXPECT_FALSE(is_ui_image_name(name)) << name;
}
