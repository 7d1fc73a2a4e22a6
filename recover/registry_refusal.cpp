// The refusal diagnosis: is an access-denied registry call explained by the key's own descriptor?
#include <vector>

#include "recover/elevation.h"
#include "recover/registry.h"
#include "core/win/unique.h"

namespace kavri::recover {
namespace {

// The key's owner, group and access list; none when it cannot be read within the limit.
std::optional<std::vector<uint64_t>> key_descriptor(HKEY key) {
    constexpr SECURITY_INFORMATION kParts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    ::RegGetKeySecurity(key, kParts, nullptr, &size);  // only the size is of use
    if (size < 1 || size > kMaxKeyDescriptorBytes) return std::nullopt;
    std::vector<uint64_t> buffer((size + 7) / 8);  // 8-byte aligned
    if (::RegGetKeySecurity(key, kParts, buffer.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return buffer;
}

// Whether this process's token is granted the right by the descriptor; none when the check fails.
std::optional<RefusalCause> check_access(PSECURITY_DESCRIPTOR descriptor, DWORD right) {
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, token.put()))
        return std::nullopt;
    win::UniqueHandle identification;
    if (!::DuplicateToken(token.get(), SecurityIdentification, identification.put()))
        return std::nullopt;
    GENERIC_MAPPING mapping{KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
    alignas(8) unsigned char privileges[256] = {};
    DWORD privileges_length = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (!::AccessCheck(descriptor, identification.get(), right, &mapping,
                       reinterpret_cast<PPRIVILEGE_SET>(privileges), &privileges_length, &granted,
                       &status))
        return std::nullopt;
    return refusal_cause_of_check(status, granted, right);
}

}  // namespace

DWORD right_tested_by(const RegistryCall& call) {
    switch (call.function) {
        case RegistryFunction::Open:
        case RegistryFunction::Create: return call.access;
        case RegistryFunction::QueryValue:
        case RegistryFunction::QueryInfo:
        case RegistryFunction::Flush: return KEY_QUERY_VALUE;
        case RegistryFunction::Enumerate: return KEY_ENUMERATE_SUB_KEYS;
        case RegistryFunction::SetValue:
        case RegistryFunction::DeleteValue: return KEY_SET_VALUE;
        case RegistryFunction::DeleteKey: return DELETE;
        case RegistryFunction::ReadSecurity: return READ_CONTROL;
    }
    return 0;
}

RefusalCause refusal_cause_of_check(BOOL status, DWORD granted, DWORD right) {
    if (!status || (right & ~granted) != 0) return RefusalCause::Permissions;
    return RefusalCause::Blocked;
}

std::wstring parent_key_of(const std::wstring& path) {
    const size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::optional<RefusalCause> diagnose_refusal(const RegistryError& error, const std::wstring& path) {
    const OsError* call = error.failed_call();
    if (!call || call->code != ERROR_ACCESS_DENIED || !is_elevated()) return std::nullopt;

    win::UniqueRegKey key;
    DWORD right = right_tested_by(call->call);
    LSTATUS r = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, READ_CONTROL, key.put());
    if (r == ERROR_FILE_NOT_FOUND) {
        // A key that could not be created is judged by the right to create it in its parent.
        if (call->call.function != RegistryFunction::Create) return std::nullopt;
        const std::wstring parent = parent_key_of(path);
        if (parent.empty()) return std::nullopt;
        r = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent.c_str(), 0, READ_CONTROL, key.put());
        if (r != ERROR_SUCCESS) return std::nullopt;
        right = KEY_CREATE_SUB_KEY;
    } else if (r != ERROR_SUCCESS) {
        return std::nullopt;
    }

    auto descriptor = key_descriptor(key.get());
    if (!descriptor) return std::nullopt;
    return check_access(descriptor->data(), right);
}

}  // namespace kavri::recover
