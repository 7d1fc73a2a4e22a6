#pragma once
// A per-user runtime folder with the stand-in as the administrator copy, its records, and the
// record that every start of the stand-in leaves beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/admin_standin/admin_files.h"
#include "tests/support/limited_token.h"

namespace kavri::test {

class AdminStartup : public ::testing::Test {
protected:
    std::wstring copy() const { return rt / image; }

    void place_copy(const std::wstring& build) {
        ASSERT_TRUE(::CopyFileW(standin(build).c_str(), copy().c_str(), FALSE));
    }
    // A source of its own, outside the runtime folder.
    std::wstring place_source(const std::wstring& build) {
        const std::wstring path = elsewhere / L"kavri.exe";
        EXPECT_TRUE(::CopyFileW(standin(build).c_str(), path.c_str(), FALSE));
        return path;
    }
    void write_launch(const std::wstring& source) {
        ASSERT_TRUE(write_file(rt / L"launch.json", grant_json(image, source)));
    }
    void write_grant(const std::wstring& source) {
        ASSERT_TRUE(write_file(rt / L"grant.json", grant_json(image, source)));
    }

    // The launcher of the test build, run on the limited token as the signed-in user runs it.
    RunResult launch(const std::vector<std::wstring>& args) {
        std::vector<std::wstring> full{L"--kavri-launch"};
        full.insert(full.end(), args.begin(), args.end());
        return run_program_limited(trusted_bin_dir() + L"\\kavri-taskmgr-launcher.exe", full);
    }

    // The lines a start of the stand-in at `program` wrote, once they are there.
    static std::vector<std::string> wait_record(const std::wstring& program,
                                                const wchar_t* suffix = L".args",
                                                DWORD timeout_ms = 60000) {
        const std::wstring path = program + suffix;
        for (DWORD waited = 0; waited < timeout_ms; waited += 50) {
            const std::string text = read_file(path);
            if (!text.empty()) return lines_of(text);
            ::Sleep(50);
        }
        return {};
    }
    static bool has_record(const std::wstring& program, const wchar_t* suffix = L".args") {
        return ::GetFileAttributesW((program + suffix).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            out.push_back(text.substr(start, nl - start));
        }
        return out;
    }

    RuntimeFolder rt;
    TempFolder elsewhere;
    std::wstring image = admin_image_name();
};

using Lines = std::vector<std::string>;

}  // namespace kavri::test
