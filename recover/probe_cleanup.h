#pragma once
// Removal of an interrupted start-up self-test's leftovers: its IFEO key, the probe image and the
// self-test record, each only when it is exactly what the self-test makes.
#include <string>
#include <string_view>

#include "core/message.h"
#include "core/result.h"
#include "core/win/unique.h"
#include "recover/registry.h"

namespace kavri::recover {

inline constexpr wchar_t kProbeRecordFileName[] = L"taskmgr-probe.txt";
inline constexpr size_t kMaxProbeRecordBytes = 128;

// Removes the leftovers of the folder's self-test record. `held_record` is passed in empty; it
// holds the record's inspection handle while the clean-up runs, and the caller closes whatever
// is left in it as soon as this returns.
Result<void, Message> clean_probe_leftovers(const std::wstring& folder,
                                            win::UniqueHandle& held_record);

// "KavriTaskmgrProbe-", 36 hexadecimal digits or hyphens, ".exe": 58 bytes.
bool is_probe_name(std::string_view text);
// REG_SZ of the quoted launcher path in the folder and " --probe-redirect".
Value probe_debugger_value(const std::wstring& folder);
// What the self-test key's observation allows: anything but the self-test's own value, or a
// filter, keeps the key and every other leftover for inspection.
enum class ProbeKeyAction { Keep, DeleteKey, DeleteValueAndKey };
ProbeKeyAction probe_key_action(const Observation& observed, const Value& expected);

// The IFEO key of the probe image.
std::wstring probe_key_path(const std::wstring& name);

Result<bool, RegistryError> probe_key_exists(const std::wstring& name);
Result<void, RegistryError> delete_probe_debugger(const std::wstring& name);
Result<void, RegistryError> delete_probe_key(const std::wstring& name);
Result<void, Message> remove_probe_files(const std::wstring& folder,
                                         win::UniqueHandle& held_record,
                                         const std::wstring& name);
Message probe_registry_failure(const std::wstring& name, const RegistryError& error);
Message leftover_failure_text(std::string_view text);

}  // namespace kavri::recover
