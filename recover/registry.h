#pragma once
// Every registry read and write of the recovery program, and the diagnosis of a refused change.
// Keys lie under HKEY_LOCAL_MACHINE in the native view; each handle lives within one operation.
#include <windows.h>

#include <optional>
#include <string>
#include <variant>

#include "core/message.h"
#include "core/result.h"
#include "recover/failure_record.h"
#include "service/taskmgr/journal.h"

namespace kavri::recover {

using taskmgr::Observation;
using taskmgr::Value;

inline constexpr wchar_t kIfeoParentKey[] =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
inline constexpr wchar_t kTaskmgrKey[] =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\taskmgr.exe";
inline constexpr wchar_t kDebuggerValueName[] = L"Debugger";
inline constexpr wchar_t kUseFilterValueName[] = L"UseFilter";

inline constexpr DWORD kReadAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;  // 0x9
inline constexpr DWORD kWriteAccess = KEY_QUERY_VALUE | KEY_SET_VALUE;          // 0x3
inline constexpr DWORD kMaxValueBytes = 16384;
inline constexpr DWORD kMaxKeyDescriptorBytes = 65536;

// The error of every registry operation: a failed call (CallFailed), or a localized text.
struct RegistryError {
    std::variant<OsError, Message> detail;

    static RegistryError call_failed(RegistryCall call, uint32_t code) {
        return RegistryError{OsError{call, code}};
    }
    static RegistryError message(Message text) { return RegistryError{std::move(text)}; }
    // The failed call, or null for a Message.
    const OsError* failed_call() const { return std::get_if<OsError>(&detail); }
};

// One value of an open key, at most 16384 bytes of data; absent when it does not exist.
Result<std::optional<Value>, RegistryError> read_registry_value(HKEY key, const wchar_t* name);

// The observation of an IFEO key (a path under HKLM); a missing key reads as an empty one.
Result<Observation, RegistryError> read_ifeo_entry(const std::wstring& path);
// The taskmgr.exe key; an error as its registry_error_text.
Result<Observation, Message> read_taskmgr_entry();

bool same_observation(const Observation& a, const Observation& b);

// Sets "Debugger" to the value exactly as stored, or deletes it when absent; then flushes the key.
// Deleting from a missing key or a missing value succeeds and creates nothing.
Result<void, RegistryError> write_debugger_value(const std::wstring& path,
                                                 const std::optional<Value>& value);
// write_debugger_value of the key, a failure as "taskManager.entryChangeFailed" with its cause.
Result<void, Message> change_debugger_value(const std::wstring& path,
                                            const std::optional<Value>& value);
// The same for the taskmgr.exe key.
Result<void, Message> change_debugger_value(const std::optional<Value>& value);

// Why an elevated call was refused with access denied: the key's own descriptor checked against
// this process's token. No cause when that cannot be told; never fails.
std::optional<RefusalCause> diagnose_refusal(const RegistryError& error, const std::wstring& path);

// The decisions of the diagnosis, apart from the calls that feed them.
DWORD right_tested_by(const RegistryCall& call);
RefusalCause refusal_cause_of_check(BOOL status, DWORD granted, DWORD right);
// The key above a path under HKLM (what a refused create of a missing key is checked against).
std::wstring parent_key_of(const std::wstring& path);

// "RegOpenKeyExW", "RegCreateKeyExW", ...
const char* registry_function_api(RegistryFunction function);
Message registry_error_text(const RegistryError& error);
Message with_refusal_cause(Message message, std::optional<RefusalCause> cause);

}  // namespace kavri::recover
