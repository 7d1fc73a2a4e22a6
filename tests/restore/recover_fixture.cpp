#include "tests/restore/recover_fixture.h"

#include <aclapi.h>

#include "core/i18n/catalog.h"
#include "core/path_safety.h"
#include "core/win/unique.h"
#include "service/taskmgr/record_reader.h"

namespace kavri::test {
namespace {

constexpr wchar_t kTaskmgrKey[] =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\taskmgr.exe";
// A name of its own lets the guard remove this subkey without touching others.
constexpr wchar_t kTestSubkey[] = L"KavriRestoreTestSubkey";

// Asks for the size first and then for the data. A missing value and a failed call both give an
// empty optional, while a value of length zero gives one with no bytes.
std::optional<taskmgr::Value> query_value(HKEY key, const wchar_t* name) {
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    taskmgr::Value v{type, std::vector<uint8_t>(size)};
    if (::RegQueryValueExW(key, name, nullptr, &type, v.bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The second call has set size to the number of bytes really copied.
    v.bytes.resize(size);
    return v;
}

// The result code is dropped, so callers have to test the returned key before they rely on it.
win::UniqueRegKey open_key(REGSAM access) {
    win::UniqueRegKey key;
    ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTaskmgrKey, 0, access, key.put());
    return key;
}

win::UniqueRegKey create_key() {
    win::UniqueRegKey key;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTaskmgrKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      key.put(), nullptr);
    return key;
}

// An empty optional deletes the value, which lets the guard restore "was not there" with the same
// call that restores a value.
void put_value(HKEY key, const wchar_t* name, const std::optional<taskmgr::Value>& v) {
    if (v)
        ::RegSetValueExW(key, name, 0, v->kind, v->bytes.data(),
                         static_cast<DWORD>(v->bytes.size()));
    else
        ::RegDeleteValueW(key, name);
}

// Escapes only quotes and backslashes, so the text must not contain control characters. A path
// C:\x comes out as "C:\\x".
std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Writes the bytes as decimal numbers: kind 1 with the bytes 120 and 0 gives {"kind": 1, "bytes":
// [120,0]}.
std::string json_value(const taskmgr::Value& v) {
    std::string out = "{\"kind\": " + std::to_string(v.kind) + ", \"bytes\": [";
    for (size_t i = 0; i < v.bytes.size(); ++i) out += (i ? "," : "") + std::to_string(v.bytes[i]);
    return out + "]}";
}

}  // namespace

// The folder must be known, as the optional is dereferenced without a test.
std::wstring privileged() { return *privileged_folder(); }
std::wstring in_privileged(const std::wstring& name) { return privileged() + L"\\" + name; }

PrivilegedFolder::PrivilegedFolder() {
    // True only if this guard made the folder; one that was already there is left standing by the
    // destructor.
    created_ = ::CreateDirectoryW(privileged().c_str(), nullptr) != FALSE;
}

// Attributes are reset first because a read-only file can't be deleted. The lock file is removed
// by name, since it isn't listed in files_ unless a test wrote it. The folder goes last, as
// RemoveDirectoryW needs it empty.
PrivilegedFolder::~PrivilegedFolder() {
    for (const auto& f : files_) {
        ::SetFileAttributesW(in_privileged(f).c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(in_privileged(f).c_str());
    }
    ::DeleteFileW(in_privileged(L"install.lock").c_str());
    if (created_) ::RemoveDirectoryW(privileged().c_str());
}

void PrivilegedFolder::write(const std::wstring& name, const std::string& bytes) {
    // Noted before the file is created, so the destructor cleans up even after a write that
    // stopped halfway.
    files_.push_back(name);
    win::UniqueHandle f(::CreateFileW(in_privileged(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool PrivilegedFolder::exists(const std::wstring& name) const {
    return ::GetFileAttributesW(in_privileged(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Empty optional if the file can't be opened, empty string if it has no content.
std::optional<std::string> PrivilegedFolder::read(const std::wstring& name) const {
    win::UniqueHandle f(::CreateFileW(in_privileged(name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return std::nullopt;
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    return out;
}

bool PrivilegedFolder::remove_if_empty() {
    if (!::RemoveDirectoryW(privileged().c_str())) return false;
    created_ = true;  // make it again for the next test's own guard
    return true;
}

TaskmgrKeyGuard::TaskmgrKeyGuard() {
    auto key = open_key(KEY_READ);
    existed_ = key.valid();
    if (existed_) {
        debugger_ = query_value(key.get(), L"Debugger");
        use_filter_ = query_value(key.get(), L"UseFilter");
    }
}

// The order matters. A deny entry would make the open with KEY_ALL_ACCESS fail, so it is lifted
// first; the test subkey goes next, because a key with subkeys can't be deleted.
TaskmgrKeyGuard::~TaskmgrKeyGuard() {
    deny_writes(false);
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE,
                    (std::wstring(kTaskmgrKey) + L"\\" + kTestSubkey).c_str());
    if (!existed_) {
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTaskmgrKey);
        return;
    }
    auto key = create_key();
    put_value(key.get(), L"Debugger", debugger_);
    put_value(key.get(), L"UseFilter", use_filter_);
    ::RegFlushKey(key.get());
}

// Also removes UseFilter, so the entry is unfiltered afterwards unless a subkey exists.
void TaskmgrKeyGuard::set_debugger(const std::optional<taskmgr::Value>& value) {
    auto key = create_key();
    put_value(key.get(), L"Debugger", value);
    put_value(key.get(), L"UseFilter", std::nullopt);
    ::RegFlushKey(key.get());
}

void TaskmgrKeyGuard::set_use_filter() {
    auto key = create_key();
    DWORD one = 1;
    ::RegSetValueExW(key.get(), L"UseFilter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
}

// Filters the entry by the other route: observe counts any subkey as well as UseFilter.
void TaskmgrKeyGuard::add_subkey() {
    win::UniqueRegKey sub;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kTaskmgrKey) + L"\\" + kTestSubkey).c_str(),
                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, sub.put(), nullptr);
}

// Does nothing if the key is missing. While denying, create_key fails too, because KEY_ALL_ACCESS
// includes the denied right, so values have to be set before this is called with true.
void TaskmgrKeyGuard::deny_writes(bool deny) {
    auto key = open_key(READ_CONTROL | WRITE_DAC);
    if (!key) return;
    // A protected DACL: full access for everyone, and while denying, no value may be set.
    EXPLICIT_ACCESSW entries[2] = {};
    ::BuildExplicitAccessWithNameW(&entries[0], const_cast<wchar_t*>(L"EVERYONE"), KEY_SET_VALUE,
                                   DENY_ACCESS, NO_INHERITANCE);
    ::BuildExplicitAccessWithNameW(&entries[1], const_cast<wchar_t*>(L"EVERYONE"), KEY_ALL_ACCESS,
                                   GRANT_ACCESS, NO_INHERITANCE);
    // Allocated by SetEntriesInAclW from both entries, or from the grant alone when not denying,
    // and released with LocalFree.
    PACL acl = nullptr;
    ::SetEntriesInAclW(deny ? 2 : 1, deny ? entries : entries + 1, nullptr, &acl);
    ::SetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                      nullptr);
    ::LocalFree(acl);
}

// Reads with plain registry calls, which gives the tests a view of the entry that doesn't rest on
// the code in recover/registry.h. A missing key gives an empty observation.
taskmgr::Observation TaskmgrKeyGuard::observe() const {
    taskmgr::Observation o;
    auto key = open_key(KEY_READ);
    if (!key) return o;
    o.debugger = query_value(key.get(), L"Debugger");
    wchar_t name[256];
    DWORD len = 256;
    // Index 0 is enough, as one subkey already filters.
    bool subkey = ::RegEnumKeyExW(key.get(), 0, name, &len, nullptr, nullptr, nullptr, nullptr) ==
                  ERROR_SUCCESS;
    o.filtered = subkey || query_value(key.get(), L"UseFilter").has_value();
    return o;
}

taskmgr::Value launcher_value() { return taskmgr::expected_debugger_value(privileged()); }

// Sets the owner, image, replacement and phase; the version and the state before keep their
// defaults until a test changes them.
taskmgr::Journal product_record(taskmgr::Phase phase, const std::string& image) {
    taskmgr::Journal j;
    j.owner = "S-1-5-21-0-0-0-1000";
    j.image = image;
    j.replacement = launcher_value();
    j.phase = phase;
    return j;
}

// Puts the JSON together by hand. A missing debugger becomes null, which differs from a value with
// an empty byte list.
std::string record_json(const taskmgr::Journal& j) {
    std::string out = "{\"version\": " + std::to_string(j.version) +
                      ", \"owner\": " + json_string(j.owner) +
                      ", \"image\": " + json_string(j.image) + ", \"before\": {\"debugger\": ";
    out += j.before.debugger ? json_value(*j.before.debugger) : "null";
    out += std::string(", \"filtered\": ") + (j.before.filtered ? "true" : "false") + "}";
    out += ", \"replacement\": " + json_value(j.replacement);
    out += std::string(", \"phase\": \"") + taskmgr::phase_name(j.phase) + "\"}";
    return out;
}

std::string ui_copy_name(char middle) {
    return "kavri-taskmgr-ui-" + std::string(36, middle) + ".exe";
}

std::wstring shipped_recover() { return bin_path(L"kavri-taskmgr-recover.exe"); }
std::wstring trusted_recover() { return trusted_bin_dir() + L"\\kavri-taskmgr-recover.exe"; }

std::string en_text(const char* key) { return std::string(lookup_message(Locale::EnUs, key)); }

}  // namespace kavri::test
