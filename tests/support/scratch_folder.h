#pragma once
// A fresh folder under the temporary folder, removed with what is left in it.
#include <windows.h>

#include <string>
#include <vector>

#include "core/win/guid.h"
#include "core/win/text.h"
#include "tests/support/files.h"

namespace kavri::test {

class ScratchFolder {
public:
    ScratchFolder() {
        wchar_t temp[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, temp);
        // GetTempPathW ends its result with a backslash, so the name follows directly; the fresh
        // GUID keeps parallel runs apart.
        path_ = std::wstring(temp) + L"kavri-test-" + win::widen(win::fresh_guid_text().value());
        ::CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~ScratchFolder() { remove_tree(path_); }
    // A copy would remove the same folder when destroyed, while the original still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring child(const std::wstring& name) const { return path_ + L"\\" + name; }

    std::wstring make_file(const std::wstring& name) const {
        std::wstring p = child(name);
        HANDLE h = ::CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(h, "x", 1, &written, nullptr);
            ::CloseHandle(h);
        }
        return p;
    }
    std::wstring make_folder(const std::wstring& name) const {
        std::wstring p = child(name);
        ::CreateDirectoryW(p.c_str(), nullptr);
        return p;
    }
    // Names of the entries in the folder, "." and ".." left out.
    std::vector<std::wstring> names() const {
        std::vector<std::wstring> out;
        WIN32_FIND_DATAW data{};
        HANDLE find = ::FindFirstFileW(child(L"*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return out;
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") out.push_back(name);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
        return out;
    }

private:

    std::wstring path_;
};

}  // namespace kavri::test
