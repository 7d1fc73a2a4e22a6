#pragma once
// Scratch IFEO keys for the registry tests: a fresh name under the IFEO parent key, deleted with
// everything below it when the test ends.
#include <windows.h>

#include <string>
#include <vector>

namespace kavri::test {

class ScratchKey {
public:
    ScratchKey();  // a fresh path; the key itself is not created
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring child(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

std::wstring fresh_guid();
// Creates the key (and those above it) if missing; returns the result of RegCreateKeyExW.
LSTATUS create_key(const std::wstring& path);
LSTATUS set_value(const std::wstring& path, const wchar_t* name, DWORD type,
                  const std::vector<BYTE>& bytes);
// Replaces the key's access list with the one of an SDDL text ("D:P(...)").
LSTATUS set_key_dacl(const std::wstring& path, const wchar_t* sddl);
bool key_exists(const std::wstring& path);
// Deletes the key and its subkeys after restoring an access list that allows it.
void delete_key_tree(const std::wstring& path);

}  // namespace kavri::test
