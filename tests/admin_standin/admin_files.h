#pragma once
// Files and folders for the administrator start-up tests: fresh names, temporary folders,
// runtime folders, and the builds of the stand-in administrator copy.
#include <windows.h>

#include <string>
#include <utility>

#include "core/win/guid.h"
#include "core/win/text.h"
#include "tests/support/files.h"
#include "tests/support/own_process.h"
#include "tests/support/programs.h"

namespace kavri::test {

inline std::wstring fresh_guid() { return win::widen(win::fresh_guid_text().value()); }

inline std::string narrow_ascii(const std::wstring& w) { return std::string(w.begin(), w.end()); }
inline std::wstring widen_ascii(const std::string& s) { return std::wstring(s.begin(), s.end()); }

inline std::wstring admin_image_name() { return L"kavri-admin-" + fresh_guid() + L".exe"; }

// A build of the stand-in copy: "0.4.0.0", "1.2.3.4", "noversion", "badsig", "short".
inline std::wstring standin(const std::wstring& build) {
    return bin_path(L"admin-standin-" + build + L".exe");
}

// A fresh folder under the temporary folder, removed with its contents at the end.
class TempFolder {
public:
    TempFolder() {
        wchar_t buf[MAX_PATH + 1];
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
        path_ = std::wstring(buf, n) + L"kavri-admin-test-" + fresh_guid();
        ::CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempFolder() { remove_tree(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

inline std::wstring program_files() {
    wchar_t buf[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"ProgramW6432", buf, MAX_PATH);
    return std::wstring(buf, n);
}

// Program Files\"Kavri Runtime"\<launch id>\<own SID>, made at once and removed at the end with
// the launch folder; a fresh launch id unless one is given. Tests that use it hold the CTest lock
// "admin_runtime".
class RuntimeFolder {
public:
    RuntimeFolder() : RuntimeFolder(narrow_ascii(fresh_guid())) {}
    explicit RuntimeFolder(std::string launch_id)
        : id_(std::move(launch_id)), sid_(own_user_sid()) {
        root_ = program_files() + L"\\Kavri Runtime";
        launch_ = root_ + L"\\" + widen_ascii(id_);
        user_ = launch_ + L"\\" + widen_ascii(sid_);
        ::CreateDirectoryW(root_.c_str(), nullptr);
        ::CreateDirectoryW(launch_.c_str(), nullptr);
        ::CreateDirectoryW(user_.c_str(), nullptr);
    }
    ~RuntimeFolder() { remove_tree(launch_); }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

    const std::string& id() const { return id_; }
    const std::string& sid() const { return sid_; }
    const std::wstring& launch_folder() const { return launch_; }
    const std::wstring& user_folder() const { return user_; }
    std::wstring operator/(const std::wstring& name) const { return user_ + L"\\" + name; }

private:
    std::string id_;
    std::string sid_;
    std::wstring root_;
    std::wstring launch_;
    std::wstring user_;
};

// A Grant record in its object form; the source is written as JSON text as given.
inline std::string grant_json(const std::wstring& image, const std::wstring& source) {
    std::string escaped;
    for (wchar_t c : source) {
        if (c == L'\\' || c == L'"') escaped += '\\';
        escaped += static_cast<char>(c);  // the test tree's paths are ASCII
    }
    return "{\"image\":\"" + narrow_ascii(image) + "\",\"source\":\"" + escaped + "\"}";
}

}  // namespace kavri::test
