#pragma once
// The maintenance helper's failure record (taskmgr-error.json) and the registry enumerations it
// shares with the recovery program's registry errors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/message.h"

namespace kavri::recover {

enum class FailureStep {
    Check = 0,
    Prepare = 1,
    ProbeLeftover = 2,
    ProbeFiles = 3,
    ProbeCreate = 4,
    ProbeWrite = 5,
    ProbeRedirect = 6,
    ProbeStart = 7,
    ProbeBypass = 8,
    ProbeCleanup = 9,
    Interface = 10,
    Commit = 11,
    Restore = 12,
    Helper = 13,
};

// Why a registry change was refused with access denied.
enum class RefusalCause {
    Blocked = 0,      // the key's descriptor grants the access, yet the call was refused
    Permissions = 1,  // the descriptor does not grant it
};

// The registry function that failed.
enum class RegistryFunction {
    Open = 0,         // RegOpenKeyExW, carries the access mask
    Create = 1,       // RegCreateKeyExW, carries the access mask
    QueryValue = 2,   // RegQueryValueExW
    Enumerate = 3,    // RegEnumKeyExW
    QueryInfo = 4,    // RegQueryInfoKeyW
    SetValue = 5,     // RegSetValueExW
    DeleteValue = 6,  // RegDeleteValueW
    Flush = 7,        // RegFlushKey
    DeleteKey = 8,    // RegDeleteKeyW
    ReadSecurity = 9, // RegGetKeySecurity
};

// A failed registry call: the function and, for Open and Create only, the access mask asked for.
struct RegistryCall {
    RegistryFunction function = RegistryFunction::Open;
    uint32_t access = 0;  // always 0 unless Open or Create

    static RegistryCall open(uint32_t access) { return {RegistryFunction::Open, access}; }
    static RegistryCall create(uint32_t access) { return {RegistryFunction::Create, access}; }
    static RegistryCall of(RegistryFunction function) { return {function, 0}; }
    friend bool operator==(const RegistryCall&, const RegistryCall&) = default;
};

inline bool carries_access(RegistryFunction f) {
    return f == RegistryFunction::Open || f == RegistryFunction::Create;
}

struct OsError {
    RegistryCall call;
    uint32_t code = 0;  // Win32 error code the call returned
    friend bool operator==(const OsError&, const OsError&) = default;
};

struct Failure {
    FailureStep step = FailureStep::Check;
    std::string message;  // what the user sees
    std::string reason;
    std::optional<RefusalCause> cause;
    std::optional<OsError> registry;
    std::optional<std::string> kept;
    std::optional<OsError> keptRegistry;
    std::optional<RefusalCause> keptCause;
    friend bool operator==(const Failure&, const Failure&) = default;
};

// All or nothing: the whole file content in, a Failure or nothing out (every refusal alike).
std::optional<Failure> parse_failure_record(std::string_view bytes);

// The record's message; the rest is dropped.
Message failure_message(Failure failure);

// JSON names of the enumerations.
const char* failure_step_name(FailureStep step);
const char* refusal_cause_name(RefusalCause cause);
const char* registry_function_name(RegistryFunction function);

}  // namespace kavri::recover
