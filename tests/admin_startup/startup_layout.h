#pragma once
// A per-user runtime folder with the stand-in as the administrator copy, its records and a source
// of its own; the test build of the launcher run on it; and the records that every start of the
// stand-in leaves beside it. Shared by the start-up tests and the demonstration's stage program.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/admin_standin/admin_files.h"
#include "tests/support/limited_token.h"

namespace kavri::test {

using Lines = std::vector<std::string>;

class StartupLayout {
public:
    StartupLayout() = default;
    explicit StartupLayout(std::string launch_id) : rt(std::move(launch_id)) {}

    std::wstring copy() const { return rt / image; }

    bool place_copy(const std::wstring& build) const {
        return ::CopyFileW(standin(build).c_str(), copy().c_str(), FALSE) != FALSE;
    }
    // A source outside the runtime folder; empty when it could not be placed.
    std::wstring place_source(const std::wstring& build) const {
        const std::wstring path = elsewhere / L"kavri.exe";
        return ::CopyFileW(standin(build).c_str(), path.c_str(), FALSE) ? path : std::wstring();
    }
    bool write_launch(const std::wstring& source) const {
        return write_file(rt / L"launch.json", grant_json(image, source));
    }
    bool write_grant(const std::wstring& source) const {
        return write_file(rt / L"grant.json", grant_json(image, source));
    }

    RuntimeFolder rt;
    TempFolder elsewhere;
    std::wstring image = admin_image_name();
};

// The launcher of the test build with "--kavri-launch" and the arguments, run on the limited
// token as the signed-in user runs it.
inline RunResult run_trusted_launch(const std::vector<std::wstring>& args) {
    std::vector<std::wstring> full{L"--kavri-launch"};
    full.insert(full.end(), args.begin(), args.end());
    return run_program_limited(trusted_bin_dir() + L"\\kavri-taskmgr-launcher.exe", full);
}

inline Lines lines_of(const std::string& text) {
    Lines out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.push_back(text.substr(start, nl - start));
    }
    return out;
}

// The lines a start of the stand-in at `program` wrote, once they are there.
inline Lines wait_record(const std::wstring& program, const wchar_t* suffix = L".args",
                         DWORD timeout_ms = 60000) {
    const std::wstring path = program + suffix;
    for (DWORD waited = 0; waited < timeout_ms; waited += 50) {
        const std::string text = read_file(path);
        if (!text.empty()) return lines_of(text);
        ::Sleep(50);
    }
    return {};
}

inline bool has_record(const std::wstring& program, const wchar_t* suffix = L".args") {
    return file_exists(program + suffix);
}

}  // namespace kavri::test
