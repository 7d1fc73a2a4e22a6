#include "tests/record_writer/scratch_folder.h"

#include <windows.h>

#include "tests/registry/test_key.h"

namespace kavri::test {

ScratchFolder::ScratchFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    path_ = std::wstring(temp, n) + L"kavri-test-" + fresh_guid();
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
    for (const std::wstring& name : names()) {
        const std::wstring p = file(name);
        ::SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!::DeleteFileW(p.c_str())) ::RemoveDirectoryW(p.c_str());
    }
    ::RemoveDirectoryW(path_.c_str());
}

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

bool write_file(const std::wstring& path, const std::string& bytes) {
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                nullptr) &&
                    written == bytes.size();
    ::CloseHandle(f);
    return ok;
}

std::string read_file(const std::wstring& path) {
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    ::CloseHandle(f);
    return out;
}

bool exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace kavri::test
