/*
 * Creates a uniquely named folder under the temporary folder, lists its entries on request and
 * removes the whole tree on destruction, so tests do not see each other's files.
 */
#include "tests/record_writer/scratch_folder.h"

#include <windows.h>

#include "tests/registry/test_key.h"

namespace kavri::test {

ScratchFolder::ScratchFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW returns a path that already ends in a backslash, so the name follows directly.
    path_ = std::wstring(temp, n) + L"kavri-test-" + fresh_guid();
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { remove_tree(path_); }

// A folder that cannot be listed gives an empty list, not an error.
std::vector<std::wstring> ScratchFolder::names() const {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((path_ + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") out.push_back(name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return out;
}

}  // namespace kavri::test
