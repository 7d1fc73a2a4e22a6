// The administrator copy's freshness, decided on real programs with version resources.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "service/admin/image.h"
#include "service/admin/paths.h"
#include "tests/admin_standin/admin_files.h"

namespace kavri::test {
namespace {

using admin::Grant;
using admin::admin_copy_outdated;

std::string hex(const admin::Sha256& d) {
    std::string out;
    char buf[3];
    for (auto b : d) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

// Flips one byte of the DOS stub text: the file stays a program with the same resources.
void flip_one_byte(const std::wstring& path) {
    std::string bytes = read_file(path);
    ASSERT_GT(bytes.size(), 0x60u);
    bytes[0x50] ^= 0x20;
    ASSERT_TRUE(write_file(path, bytes));
}

uint64_t last_write(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

void set_last_write(const std::wstring& path, uint64_t when) {
    HANDLE f = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    FILETIME ft{static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
    ASSERT_TRUE(::SetFileTime(f, nullptr, nullptr, &ft));
    ::CloseHandle(f);
}

// Seconds that f takes.
template <class F>
double seconds(F&& f) {
    LARGE_INTEGER freq, start, end;
    ::QueryPerformanceFrequency(&freq);
    ::QueryPerformanceCounter(&start);
    f();
    ::QueryPerformanceCounter(&end);
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart);
}

// Makes a file longer by a hole of `extra` bytes (sparse where the file system allows it).
void extend(const std::wstring& path, int64_t extra) {
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    LARGE_INTEGER by{};
    by.QuadPart = extra;
    ASSERT_TRUE(::SetFilePointerEx(f, by, nullptr, FILE_END));
    ASSERT_TRUE(::SetEndOfFile(f));
    ::CloseHandle(f);
}

class AdminImage : public ::testing::Test {
protected:
    // Places a build of the stand-in as the administrator copy; returns its grant.
    Grant place_copy(const std::wstring& build, const std::wstring& source) {
        const std::wstring image = admin_image_name();
        EXPECT_TRUE(::CopyFileW(standin(build).c_str(), (folder / image).c_str(), FALSE));
        return Grant{narrow_ascii(image), source};
    }
    std::wstring place_source(const std::wstring& build) {
        const std::wstring path = folder / (L"source-" + fresh_guid() + L".exe");
        EXPECT_TRUE(::CopyFileW(standin(build).c_str(), path.c_str(), FALSE));
        return path;
    }
    std::wstring copy_path(const Grant& g) { return folder / widen_ascii(g.image); }

public:
    // Changes of one fact that the kept verdict is keyed on; each leaves the pair's content unequal.
    void other_copy_same_size_and_time(Grant& g) {
        const std::wstring image = admin_image_name();
        ASSERT_TRUE(::CopyFileW(copy_path(g).c_str(), (folder / image).c_str(), FALSE));
        flip_one_byte(folder / image);
        set_last_write(folder / image, last_write(copy_path(g)));
        g.image = narrow_ascii(image);
    }
    void longer_copy_same_time(Grant& g) { extend_keeping_time(copy_path(g)); }
    void changed_copy_other_time(Grant& g) {
        const uint64_t when = last_write(copy_path(g));
        flip_one_byte(copy_path(g));
        set_last_write(copy_path(g), when + 10000000);
    }
    void other_source_same_size_and_time(Grant& g) {
        const std::wstring other = folder / (L"source-" + fresh_guid() + L".exe");
        ASSERT_TRUE(::CopyFileW(g.source.c_str(), other.c_str(), FALSE));
        flip_one_byte(other);
        set_last_write(other, last_write(g.source));
        g.source = other;
    }
    void longer_source_same_time(Grant& g) { extend_keeping_time(g.source); }

    static void extend_keeping_time(const std::wstring& path) {
        const uint64_t when = last_write(path);
        extend(path, 1);
        set_last_write(path, when);
    }

protected:
    TempFolder folder;
};

TEST_F(AdminImage, VersionComesFromTheFixedBlockWithoutTheBuildField) {
    const auto v = admin::file_version(standin(L"1.2.3.4"));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 3u);
    EXPECT_EQ(admin::file_version(standin(L"1.2.3.5")), v);
    for (const wchar_t* build : {L"noversion", L"badsig", L"short"}) {
        EXPECT_FALSE(admin::file_version(standin(build)).has_value()) << narrow_ascii(build);
    }
    EXPECT_FALSE(admin::file_version(folder / L"missing.exe").has_value());
}

TEST_F(AdminImage, VersionsDecideBeforeContent) {
    struct Case {
        const wchar_t* copy;
        const wchar_t* source;  // nullptr: a source that does not exist
        bool outdated;
    };
    const Case cases[] = {
        {L"noversion", L"0.5.0.0", false},  // unreadable copy version counts as current
        {L"badsig", L"0.5.0.0", false},
        {L"short", L"0.5.0.0", false},
        {L"0.3.9.0", nullptr, true},         // below the floor, the source is not looked at
        {L"0.3.9.0", L"0.3.9.0", true},
        {L"0.4.0.0", L"0.4.1.0", true},
        {L"0.5.0.0", L"0.4.9.0", false},
        {L"0.4.0.0", L"noversion", false},   // unreadable source version
        {L"0.4.0.0", nullptr, false},
        {L"1.2.3.5", L"1.2.3.4", true},      // equal versions: the content differs
        {L"1.2.3.4", L"1.2.3.4", false},
    };
    for (const auto& c : cases) {
        const std::wstring source = c.source ? place_source(c.source) : folder / L"absent.exe";
        const Grant grant = place_copy(c.copy, source);
        EXPECT_EQ(admin_copy_outdated(folder.path(), grant), c.outdated)
            << narrow_ascii(c.copy) << " against " << (c.source ? narrow_ascii(c.source) : "none");
    }
}

TEST_F(AdminImage, OneDifferingByteMakesTheCopyOutdated) {
    const Grant grant = place_copy(L"0.4.1.0", place_source(L"0.4.1.0"));
    flip_one_byte(copy_path(grant));
    EXPECT_TRUE(admin_copy_outdated(folder.path(), grant));
}

TEST_F(AdminImage, DifferentSizesDecideWithoutReadingEitherFile) {
    // A source far longer than the copy: reading it would take many times longer than the answer.
    const std::wstring source = place_source(L"0.4.1.0");
    extend(source, int64_t{256} << 20);
    const Grant grant = place_copy(L"0.4.1.0", source);
    bool outdated = false;
    const double answer = seconds([&] { outdated = admin_copy_outdated(folder.path(), grant); });
    EXPECT_TRUE(outdated);
    const double one_read = seconds([&] { ASSERT_TRUE(admin::file_sha256(source).ok()); });
    EXPECT_LT(answer * 10, one_read) << answer << " s against " << one_read << " s";
}

TEST_F(AdminImage, VerdictIsReusedWhileSizesAndTimesStayTheSame) {
    const std::wstring source = place_source(L"0.4.1.0");
    const Grant grant = place_copy(L"0.4.1.0", source);
    EXPECT_FALSE(admin_copy_outdated(folder.path(), grant));

    // Same size and the old last-write time: the kept verdict answers, the files are not read.
    const uint64_t when = last_write(source);
    flip_one_byte(source);
    set_last_write(source, when);
    EXPECT_FALSE(admin_copy_outdated(folder.path(), grant));
    // The same paths spelled differently are the same paths.
    const std::wstring folder_spelled = folder.path() + L"\\.\\";
    EXPECT_FALSE(admin_copy_outdated(folder_spelled, grant));

    // Another last-write time: asked afresh.
    set_last_write(source, when + 10000000);
    EXPECT_TRUE(admin_copy_outdated(folder.path(), grant));
}

// Each change keeps everything else the verdict is keyed on; each makes the pair outdated when
// asked afresh, so a kept "current" answer shows that the change was not looked at.
TEST_F(AdminImage, AChangeOfAnyKeyedFactAloneAsksAfresh) {
    struct Case {
        const char* name;
        void (AdminImage::*change)(Grant&);
    };
    const Case cases[] = {
        {"the copy's path", &AdminImage::other_copy_same_size_and_time},
        {"the copy's size", &AdminImage::longer_copy_same_time},
        {"the copy's last-write time", &AdminImage::changed_copy_other_time},
        {"the source's path", &AdminImage::other_source_same_size_and_time},
        {"the source's size", &AdminImage::longer_source_same_time},
    };
    for (const auto& c : cases) {
        Grant grant = place_copy(L"0.4.1.0", place_source(L"0.4.1.0"));
        ASSERT_FALSE(admin_copy_outdated(folder.path(), grant)) << c.name;
        (this->*c.change)(grant);
        EXPECT_TRUE(admin_copy_outdated(folder.path(), grant)) << c.name;
    }
}

// A digest that cannot be taken decides nothing: the next question reads the files again.
TEST_F(AdminImage, AFailedDigestIsNotKept) {
    for (const bool fail_copy : {true, false}) {
        const Grant grant = place_copy(L"0.4.1.0", place_source(L"0.4.1.0"));
        const std::wstring failing = fail_copy ? copy_path(grant) : grant.source;
        flip_one_byte(grant.source);
        int digests = 0;
        const admin::DigestStep failing_digest = [&](const std::wstring& path) -> Result<admin::Sha256, FailureCode> {
            ++digests;
            if (admin::same_path(path, failing)) return err(FailureCode{ERROR_SHARING_VIOLATION});
            return admin::file_sha256(path);
        };
        admin::VerdictCache cache;
        EXPECT_FALSE(admin_copy_outdated(folder.path(), grant, cache, failing_digest))
            << "a failed digest counts as current; failing the copy's: " << fail_copy;
        EXPECT_TRUE(admin_copy_outdated(folder.path(), grant, cache, admin::file_sha256))
            << "failing the copy's: " << fail_copy;
        EXPECT_EQ(digests, fail_copy ? 1 : 2);
    }
}

TEST_F(AdminImage, DigestIsSha256OfTheWholeContent) {
    const struct {
        std::string content;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(200000, 'a'), "2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be"},
    };
    for (const auto& c : cases) {
        const std::wstring path = folder / (L"data-" + fresh_guid());
        ASSERT_TRUE(write_file(path, c.content));
        auto digest = admin::file_sha256(path);
        ASSERT_TRUE(digest.ok());
        EXPECT_EQ(hex(*digest), c.digest) << c.content.size() << " bytes";
    }
    auto missing = admin::file_sha256(folder / L"missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), 2u);
}

}  // namespace
}  // namespace kavri::test
