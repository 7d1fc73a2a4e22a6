#pragma once
// A fresh folder under the temporary folder, removed with its files when the test ends.
#include <string>
#include <vector>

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

bool write_file(const std::wstring& path, const std::string& bytes);
std::string read_file(const std::wstring& path);  // empty when unreadable
bool exists(const std::wstring& path);

}  // namespace kavri::test
