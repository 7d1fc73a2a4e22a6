/*
 * Creates, fills, restricts and deletes registry keys under HKEY_LOCAL_MACHINE for the tests.
 * ScratchKey only chooses a unique path; the key appears once create_key, set_value or the code
 * under test makes it, and the destructor passes the path to delete_key_tree. The helpers that
 * change a key return the Windows error code, so a test can assert on each step of its setup.
 */
#include "tests/registry/test_key.h"

#include "core/win/guid.h"
#include "core/win/text.h"

#include <objbase.h>
#include <sddl.h>

namespace kavri::test {

namespace {
constexpr wchar_t kIfeo[] =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
}

std::wstring fresh_guid() { return win::widen(win::fresh_guid_text().value()); }

ScratchKey::ScratchKey() : path_(std::wstring(kIfeo) + L"\\KavriTest-" + fresh_guid() + L".exe") {}
ScratchKey::~ScratchKey() { delete_key_tree(path_); }

LSTATUS create_key(const std::wstring& path) {
    HKEY key = nullptr;
    const LSTATUS r = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (r == ERROR_SUCCESS) ::RegCloseKey(key);
    return r;
}

// Creates the key if needed, so no create_key call has to come first. Empty bytes are stored as a
// value of length zero, not as a missing value.
LSTATUS set_value(const std::wstring& path, const wchar_t* name, DWORD type,
                  const std::vector<BYTE>& bytes) {
    HKEY key = nullptr;
    LSTATUS r = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) return r;
    r = ::RegSetValueExW(key, name, 0, type, bytes.empty() ? nullptr : bytes.data(),
                         static_cast<DWORD>(bytes.size()));
    ::RegCloseKey(key);
    return r;
}

LSTATUS set_key_dacl(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd,
                                                                nullptr))
        return static_cast<LSTATUS>(::GetLastError());
    HKEY key = nullptr;
    // Asks for WRITE_DAC alone, so the open works even when the current list denies other rights
    // such as setting values.
    LSTATUS r = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, WRITE_DAC, &key);
    if (r == ERROR_SUCCESS) {
        r = ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
        ::RegCloseKey(key);
    }
    ::LocalFree(sd);
    return r;
}

// A key that exists but refuses KEY_QUERY_VALUE also gives false.
bool key_exists(const std::wstring& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

void delete_key_tree(const std::wstring& path) {
    set_key_dacl(path, L"D:(A;;KA;;;WD)");  // a test may have left a deny entry
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &key) !=
        ERROR_SUCCESS)
        return;
    wchar_t name[256];
    DWORD length = 256;
    // RegDeleteKeyW refuses a key that has subkeys, so those go first. The index stays 0 because
    // each deletion moves the next subkey to the front.
    while (::RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS) {
        const std::wstring sub = path + L"\\" + name;
        delete_key_tree(sub);
        // A subkey that survived would be found at index 0 again and the loop would never end.
        if (key_exists(sub)) break;
        // RegEnumKeyExW has replaced the buffer size with the length of the name.
        length = 256;
    }
    ::RegCloseKey(key);
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

}  // namespace kavri::test
