#pragma once
// A fresh folder under the temporary folder, removed with its files when the test ends.
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace kavri::test {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }
    // Names of the entries in the folder, "." and ".." left out.
    std::vector<std::wstring> names() const;

private:
    std::wstring path_;
};

inline bool exists(const std::wstring& path) { return file_exists(path); }

}  // namespace kavri::test
