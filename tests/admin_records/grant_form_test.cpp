// The launch-id rule, the Grant's JSON form, the administrator copy's name and its path.
#include <gtest/gtest.h>

#include <string>

#include "core/path_safety.h"
#include "service/admin/grant.h"
#include "service/admin/paths.h"
#include "service/admin/records.h"

namespace kavri::admin {
namespace {

using namespace std::string_literals;

// Mixes upper and lower case hex digits on purpose, since both are accepted.
const std::string kImage = "kavri-admin-0123abcd-89AB-cdef-0123-456789abcdef.exe";

// Each id is put both to the rule and to runtime_dir, so the two cannot drift apart. 128
// characters is the longest accepted id, 129 the shortest refused for its length.
TEST(LaunchId, RuleAcceptsAndRefuses) {
    for (const std::string& id : std::initializer_list<std::string>{"a", "a.b-c", std::string(128, 'x'), "Z9", "1.2.3"}) {
        EXPECT_TRUE(is_valid_launch_id(id)) << id;
        EXPECT_TRUE(runtime_dir(id).ok()) << id;
    }
    // The last entry gives its length explicitly; without it the string would stop at the NUL and
    // become "a", which is a valid id.
    for (const std::string& id : std::initializer_list<std::string>{"", std::string(129, 'x'), ".", ".a", "a.", "a..b", "a_b", "a b",
                                 "caf\xc3\xa9", "a/b", "a\\b", std::string("a\0b", 3)}) {
        EXPECT_FALSE(is_valid_launch_id(id)) << id;
        auto dir = runtime_dir(id);
        ASSERT_FALSE(dir.ok()) << id;
        // 87 is ERROR_INVALID_PARAMETER.
        EXPECT_EQ(dir.error(), 87u) << id;
    }
}

// The expected path is derived from the privileged folder's parent, so the test does not depend on
// where Program Files lies.
TEST(LaunchId, LaunchFolderLiesBesideThePrivilegedFolder) {
    auto privileged = privileged_folder();
    ASSERT_TRUE(privileged.ok());
    auto dir = runtime_dir("abc");
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(*dir, *parent_path(*privileged) + L"\\Kavri Runtime\\abc");
    EXPECT_EQ(*parent_path(L"C:\\Program Files\\Kavri Privileged"), L"C:\\Program Files");
}

TEST(GrantForm, AcceptedForms) {
    // Escaped twice, for C++ and for JSON: four backslashes here are two in the JSON text and one
    // in the decoded path.
    const std::string src = "C:\\\\Program Files\\\\Kavri\\\\kavri.exe";
    const struct {
        std::string json;
        std::wstring source;
    } cases[] = {
        {"{\"image\":\"" + kImage + "\",\"source\":\"" + src + "\"}", L"C:\\Program Files\\Kavri\\kavri.exe"},
        {"{\"source\":\"" + src + "\",\"image\":\"" + kImage + "\"}", L"C:\\Program Files\\Kavri\\kavri.exe"},
        {"[\"" + kImage + "\",\"" + src + "\"]\n", L"C:\\Program Files\\Kavri\\kavri.exe"},
        {" \t\r\n{ \"im\\u0061ge\" : \"" + kImage + "\" , \"source\" : \"x\\u00e9\\/y\" } \r\n",
         L"x\u00e9/y"},
        {"{\"image\":\"" + kImage + "\",\"source\":\"\"}", L""},
    };
    for (const auto& c : cases) {
        auto grant = read_grant(c.json);
        ASSERT_TRUE(grant.has_value()) << c.json;
        EXPECT_EQ(grant->image, kImage);
        EXPECT_EQ(grant->source, c.source);
    }
}

TEST(GrantForm, RefusedForms) {
    const std::string img = "\"image\":\"" + kImage + "\"";
    const std::string src = "\"source\":\"C:\\\\k.exe\"";
    const std::string refused[] = {
        "",
        " \n\t",
        "\xEF\xBB\xBF{" + img + "," + src + "}",  // byte-order mark
        "{" + img + "," + src + ",\"extra\":\"x\"}",
        "{" + img + "," + img + "," + src + "}",
        "{" + img + "," + src + "," + src + "}",
        "{" + img + "}",
        "{" + src + "}",
        "{}",
        "{" + img + ",\"source\":null}",
        "{" + img + ",\"source\":1}",
        "{" + img + ",\"source\":[\"x\"]}",
        "{\"Image\":\"" + kImage + "\"," + src + "}",
        "[\"" + kImage + "\"]",
        "[\"" + kImage + "\",\"a\",\"b\"]",
        "[\"" + kImage + "\",null]",
        "[]",
        "{" + img + "," + src + "}{}",
        "{" + img + "," + src + "}x",
        std::string("{" + img + "," + src + "}") + '\0',
        "{" + img + "," + src + "} \0 "s,
        "{" + img + "," + src,
        "{" + img + "," + src + ",}",
        "\"" + kImage + "\"",
        "null",
        "42",
        "{" + img + ",\"source\":\"\xff\"}",            // not UTF-8
        "{" + img + ",\"source\":\"\\ud800\"}",         // a lone surrogate
        "{" + img + ",\"source\":\"a\tb\"}",             // raw control character
        // An escaped NUL would cut the path where Windows reads it.
        "{" + img + ",\"source\":\"C:\\\\k.exe\\u0000 --x\"}",
        "{" + img + ",\"source\":\"C:\\\\k.exe\\u0000\"}",
        "{" + img + ",\"source\":\"\\u0000\"}",
        "[\"" + kImage + "\",\"C:\\\\k.exe\\u0000 --x\"]",
        "{\"image\":\"" + kImage + "\\u0000\"," + src + "}",
    };
    for (const auto& json : refused) {
        EXPECT_FALSE(read_grant(json).has_value()) << json;
    }
}

// The 52 bytes are 12 for the prefix, 36 for the GUID and 4 for ".exe". Hex digits may have either
// case, the prefix and the extension may not.
TEST(AdminImageName, FiftyTwoBytesOfTheGuidForm) {
    EXPECT_TRUE(is_admin_image_name(kImage));
    EXPECT_TRUE(is_admin_image_name("kavri-admin-ABCDEF01-2345-6789-abcd-ef0123456789.exe"));
    // Several of these are also 52 bytes long, such as the ones with a digit and a hyphen swapped
    // in, so a length check alone would let them through.
    const std::string refused[] = {
        "KAVRI-ADMIN-0123abcd-89AB-cdef-0123-456789abcdef.exe",
        "kavri-admin-0123abcd-89AB-cdef-0123-456789abcdef.EXE",
        "kavri-admin-{0123abcd-89AB-cdef-0123-456789abcdef}.exe",
        "kavri-admin-0123abcd-89AB-cdef-0123-456789abcde.exe",
        "kavri-admin-0123abcd-89AB-cdef-0123-456789abcdef0.exe",
        "kavri-admin-0123abcd089AB-cdef-0123-456789abcdef.exe",   // digit where a hyphen belongs
        "kavri-admin-0123abcd-89AB-cdef-0123-45678-abcdef.exe",  // hyphen where a digit belongs
        "kavri-admin-0123abcg-89AB-cdef-0123-456789abcdef.exe",
        "kavri-admin-0123abcd-89AB-cdef-0123-456789abcdef.exe ",
        "",
    };
    for (const auto& name : refused) EXPECT_FALSE(is_admin_image_name(name)) << name;
}

// The folder comes without a trailing backslash, and exactly one is put in between.
TEST(AdminCopyPath, FolderBackslashName) {
    EXPECT_EQ(admin_copy_path(L"C:\\R\\abc\\S", kImage),
              L"C:\\R\\abc\\S\\kavri-admin-0123abcd-89AB-cdef-0123-456789abcdef.exe");
}

// Doubled and trailing separators, "." components and forward slashes make no difference, but
// letter case does: C:\a\b and C:\A\b count as different paths.
TEST(Paths, ComparedComponentByComponent) {
    EXPECT_TRUE(same_path(L"C:\\a\\b", L"C:\\a\\\\b\\"));
    EXPECT_TRUE(same_path(L"C:\\a\\.\\b", L"C:/a/b"));
    EXPECT_FALSE(same_path(L"C:\\a\\b", L"C:\\A\\b"));
    EXPECT_FALSE(same_path(L"C:\\a\\b", L"C:\\a\\b\\c"));
    // A drive root has no parent, while the parent of C:\a is the root with its backslash kept.
    EXPECT_FALSE(parent_path(L"C:\\").has_value());
    EXPECT_EQ(*parent_path(L"C:\\a"), L"C:\\");
}

}  // namespace
}  // namespace kavri::admin
