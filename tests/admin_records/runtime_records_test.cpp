// launch.json and grant.json in real per-user runtime folders (Program Files\"Kavri Runtime").
#include <gtest/gtest.h>

#include <windows.h>

#include "service/admin/records.h"
#include "tests/admin_standin/admin_files.h"

namespace kavri::test {
namespace {

using admin::find_grant;
using admin::read_launch_record;

// Wide, as the paths and grant_json take it; a parsed grant holds the image as narrow text, hence
// the narrow_ascii calls in the comparisons.
const std::wstring kImage = L"kavri-admin-0123abcd-89ab-cdef-0123-456789abcdef.exe";
const std::wstring kSource = L"C:\\Program Files\\Kavri\\kavri.exe";

// Folds the result into one number, with 0 for success, so a test can compare it with a Windows
// error code directly.
FailureCode launch_code(const std::wstring& folder) {
    auto r = read_launch_record(folder);
    return r ? 0 : r.error();
}

// Holds a folder open, by default without sharing reads: the inspection of it fails (32)
// meanwhile. So does it for a holder with delete access, whatever that holder shares.
class FolderHolder {
public:
    explicit FolderHolder(const std::wstring& path, DWORD access = GENERIC_READ, DWORD share = 0)
        : h_(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~FolderHolder() {
        if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    }
    bool held() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

TEST(LaunchRecord, ValidRecordGivesItsGrant) {
    RuntimeFolder rt;
    ASSERT_TRUE(write_file(rt / L"launch.json", grant_json(kImage, kSource)));
    auto grant = read_launch_record(rt.user_folder());
    ASSERT_TRUE(grant.ok()) << grant.error();
    EXPECT_EQ(grant->image, narrow_ascii(kImage));
    EXPECT_EQ(grant->source, kSource);
}

TEST(LaunchRecord, SizeLimitIsExactly65536Bytes) {
    RuntimeFolder rt;
    std::string json = grant_json(kImage, kSource);
    // Spaces after the JSON text are allowed, so the padding changes nothing but the length: 65536
    // bytes are read, and one more gives 13.
    json.append(65536 - json.size(), ' ');
    ASSERT_TRUE(write_file(rt / L"launch.json", json));
    EXPECT_EQ(launch_code(rt.user_folder()), 0u);
    ASSERT_TRUE(write_file(rt / L"launch.json", json + " "));
    EXPECT_EQ(launch_code(rt.user_folder()), 13u);
}

TEST(LaunchRecord, RefusalsGiveTheirCodes) {
    RuntimeFolder rt;
    EXPECT_EQ(launch_code(rt.user_folder()), 2u) << "a missing launch.json is the read's code";
    const std::string bad[] = {
        "{\"image\":\"kavri-admin-x.exe\",\"source\":\"C:\\\\k.exe\"}",
        grant_json(L"KAVRI-ADMIN-0123abcd-89ab-cdef-0123-456789abcdef.exe", kSource),
        grant_json(kImage, kSource) + "\n{}",
        "{\"image\":\"" + narrow_ascii(kImage) + "\",\"source\":\"C:\\\\k.exe\\u0000 --x\"}",
        "",
    };
    for (const auto& json : bad) {
        ASSERT_TRUE(write_file(rt / L"launch.json", json));
        EXPECT_EQ(launch_code(rt.user_folder()), 13u) << json;
    }
    // The folder itself is inspected first.
    EXPECT_EQ(launch_code(rt.user_folder() + L"-absent"), 2u);
    const FolderHolder holder(rt.user_folder());
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(launch_code(rt.user_folder()), 32u);
}

// Absence is a successful result with an empty optional, so callers must check both ok() and
// has_value().
TEST(FindGrant, MissingFolderOrRecordIsNoGrant) {
    RuntimeFolder rt;
    auto none = find_grant(rt.id(), rt.sid());
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none->has_value()) << "no grant.json in a sound folder";

    // A per-user folder that does not exist: nothing is inspected, so even a held launch folder
    // does not matter.
    const FolderHolder holder(rt.launch_folder());
    ASSERT_TRUE(holder.held());
    auto other = find_grant(rt.id(), "S-1-5-21-1-2-3-1001");
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_FALSE(other->has_value());
    // A fresh GUID is a valid launch id whose folder does not exist, which is again no grant and
    // not an error.
    auto no_launch = find_grant(narrow_ascii(fresh_guid()), rt.sid());
    ASSERT_TRUE(no_launch.ok());
    EXPECT_FALSE(no_launch->has_value());
}

TEST(FindGrant, ValidGrantGivesFolderAndRecord) {
    RuntimeFolder rt;
    // Uses the array form, so grant.json is shown to accept it as well as the object form.
    ASSERT_TRUE(write_file(rt / L"grant.json", "[\"" + narrow_ascii(kImage) + "\",\"C:\\\\k.exe\"]\n"));
    auto found = find_grant(rt.id(), rt.sid());
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found->has_value());
    // The folder returned is the per-user one that holds grant.json, not the launch folder above
    // it.
    EXPECT_EQ((*found)->runtime_folder, rt.user_folder());
    EXPECT_EQ((*found)->grant.image, narrow_ascii(kImage));
    EXPECT_EQ((*found)->grant.source, L"C:\\k.exe");
}

TEST(FindGrant, RefusalsGiveTheirCodes) {
    RuntimeFolder rt;
    ASSERT_TRUE(write_file(rt / L"grant.json", "{\"image\":\"x\",\"source\":\"y\"}"));
    auto bad = find_grant(rt.id(), rt.sid());
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), 13u);

    ASSERT_TRUE(write_file(rt / L"grant.json", std::string(65537, ' ')));
    auto too_long = find_grant(rt.id(), rt.sid());
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(), 13u);

    ASSERT_TRUE(write_file(rt / L"grant.json", grant_json(kImage, kSource)));
    {   // the launch folder above is inspected too
        const FolderHolder holder(rt.launch_folder());
        ASSERT_TRUE(holder.held());
        auto refused = find_grant(rt.id(), rt.sid());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), 32u);
    }
    {   // and so is the per-user folder itself
        const FolderHolder holder(rt.user_folder(), DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_TRUE(holder.held());
        auto refused = find_grant(rt.id(), rt.sid());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), 32u);
    }
    {   // an unreadable grant.json is not a missing one
        HANDLE f = ::CreateFileW((rt / L"grant.json").c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        auto unreadable = find_grant(rt.id(), rt.sid());
        ::CloseHandle(f);
        ASSERT_FALSE(unreadable.ok());
        EXPECT_EQ(unreadable.error(), 32u);
    }
    auto sid_refused = find_grant(rt.id(), "S-1-5-32-544");
    ASSERT_FALSE(sid_refused.ok());
    EXPECT_EQ(sid_refused.error(), 87u);
    auto id_refused = find_grant("a..b", rt.sid());
    ASSERT_FALSE(id_refused.ok());
    EXPECT_EQ(id_refused.error(), 87u);
}

// has_grant has no way to report an error: whatever find_grant would refuse or not find becomes
// false. The valid grant in between shows that the answer does turn true.
TEST(HasGrant, OnlyAFoundGrantOfTheCurrentUserCounts) {
    RuntimeFolder rt;
    EXPECT_FALSE(admin::has_grant(rt.id())) << "no grant.json";
    ASSERT_TRUE(write_file(rt / L"grant.json", grant_json(kImage, kSource)));
    EXPECT_TRUE(admin::has_grant(rt.id()));
    {
        // The inner scope ends the hold, so the false answers after it have reasons of their own.
        const FolderHolder holder(rt.launch_folder());
        ASSERT_TRUE(holder.held());
        EXPECT_FALSE(admin::has_grant(rt.id())) << "a failed inspection is no grant";
    }
    // An array with the image alone lacks the source.
    ASSERT_TRUE(write_file(rt / L"grant.json", "[\"" + narrow_ascii(kImage) + "\"]"));
    EXPECT_FALSE(admin::has_grant(rt.id())) << "an invalid grant is no grant";
    EXPECT_FALSE(admin::has_grant(narrow_ascii(fresh_guid())));
    // find_grant answers this id with 87; here that is simply false.
    EXPECT_FALSE(admin::has_grant("a..b"));
}

}  // namespace
}  // namespace kavri::test
