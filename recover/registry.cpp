/*
 * Reads and changes registry entries under HKEY_LOCAL_MACHINE and turns failures into localized
 * texts. Reading builds up from single values to an Observation, which condenses a whole key;
 * changing goes through write_debugger_value, and change_debugger_value adds the diagnosed cause
 * to its failure. A failed call is carried as function, access and code until a Message is needed,
 * because diagnose_refusal works from those and not from text. Nothing is kept between calls: the
 * functions that open a key by path close it on return.
 */
#include "recover/registry.h"

#include <vector>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/win/unique.h"

namespace kavri::recover {
namespace {

RegistryError failed(RegistryCall call, LSTATUS code) {
    return RegistryError::call_failed(call, static_cast<uint32_t>(code));
}
// For calls that ask for no access mask of their own. Open and create use the other overload with
// their mask, since right_tested_by returns that mask for them.
RegistryError failed(RegistryFunction function, LSTATUS code) {
    return failed(RegistryCall::of(function), code);
}

}  // namespace

Result<std::optional<Value>, RegistryError> read_registry_value(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    // The first call passes no buffer and so learns only type and size; the second fetches the
    // data. The type is taken again there, as the value may have been replaced in between.
    DWORD size = 0;
    LSTATUS r = ::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    // A missing value is a success with nothing in it, so callers can tell it from a failed read.
    if (r == ERROR_FILE_NOT_FOUND) return std::optional<Value>{};
    if (r != ERROR_SUCCESS) return err(failed(RegistryFunction::QueryValue, r));
    if (size > kMaxValueBytes)
        return err(RegistryError::message(localized_text("taskManager.valueTooLong")));

    // A buffer pointer even for no bytes, so that a value that grew meanwhile reports 234.
    std::vector<uint8_t> data(size);
    BYTE none = 0;
    DWORD returned = size;
    r = ::RegQueryValueExW(key, name, nullptr, &type, size ? data.data() : &none, &returned);
    if (r != ERROR_SUCCESS) return err(failed(RegistryFunction::QueryValue, r));
    // The value may have shrunk between the calls. With 20 bytes announced and 12 returned, the
    // last 8 would be zeros that were never stored, and a later comparison would see a difference.
    if (returned < size) data.resize(returned);
    return std::optional<Value>(Value{type, std::move(data)});
}

Result<Observation, RegistryError> read_ifeo_entry(const std::wstring& path) {
    win::UniqueRegKey key;
    LSTATUS r = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, kReadAccess, key.put());
    if (r == ERROR_FILE_NOT_FOUND) return Observation{};
    if (r != ERROR_SUCCESS) return err(failed(RegistryCall::open(kReadAccess), r));

    // Only the existence of a subkey matters, so asking for index 0 is enough. Key names have at
    // most 255 characters, so 256 leave room for the terminator.
    wchar_t subkey[256] = {};
    DWORD length = 256;
    r = ::RegEnumKeyExW(key.get(), 0, subkey, &length, nullptr, nullptr, nullptr, nullptr);
    if (r != ERROR_SUCCESS && r != ERROR_NO_MORE_ITEMS)
        return err(failed(RegistryFunction::Enumerate, r));
    const bool has_subkey = r == ERROR_SUCCESS;

    auto debugger = read_registry_value(key.get(), kDebuggerValueName);
    if (!debugger) return err(std::move(debugger).error());
    auto use_filter = read_registry_value(key.get(), kUseFilterValueName);
    if (!use_filter) return err(std::move(use_filter).error());

    Observation o;
    o.debugger = std::move(debugger).value();
    // The presence of UseFilter counts, not its type or data: a stored 0 still makes the entry
    // filtered, and so does a subkey without the value.
    o.filtered = use_filter->has_value() || has_subkey;
    return o;
}

Result<Observation, Message> read_taskmgr_entry() {
    auto o = read_ifeo_entry(kTaskmgrKey);
    if (!o) return err(registry_error_text(o.error()));
    return std::move(o).value();
}

bool same_observation(const Observation& a, const Observation& b) {
    if (a.filtered != b.filtered) return false;
    if (a.debugger.has_value() != b.debugger.has_value()) return false;
    // Presence is equal by now, so no value in one means none in both.
    if (!a.debugger) return true;
    // The kind counts as well: the same bytes as REG_SZ and as REG_EXPAND_SZ are different
    // observations.
    return a.debugger->kind == b.debugger->kind && a.debugger->bytes == b.debugger->bytes;
}

Result<void, RegistryError> write_debugger_value(const std::wstring& path,
                                                 const std::optional<Value>& value) {
    win::UniqueRegKey key;
    LSTATUS r = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, kWriteAccess, key.put());
    if (r == ERROR_FILE_NOT_FOUND) {
        if (!value) return {};  // nothing to delete, and nothing is created for it
        r = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, kWriteAccess, nullptr, key.put(), nullptr);
        // Recorded as a create, not an open, because only for a create does diagnose_refusal go on
        // to check the parent when the key is missing.
        if (r != ERROR_SUCCESS) return err(failed(RegistryCall::create(kWriteAccess), r));
    } else if (r != ERROR_SUCCESS) {
        return err(failed(RegistryCall::open(kWriteAccess), r));
    }

    if (!value) {
        r = ::RegDeleteValueW(key.get(), kDebuggerValueName);
        // A value that is already gone is the wanted end state, so repeating a deletion succeeds.
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND)
            return err(failed(RegistryFunction::DeleteValue, r));
    } else {
        // The bytes go in as they are, with no terminator added and no check against the kind, so
        // a value from read_registry_value can be put back unchanged.
        r = ::RegSetValueExW(key.get(), kDebuggerValueName, 0, value->kind,
                             value->bytes.empty() ? nullptr : value->bytes.data(),
                             static_cast<DWORD>(value->bytes.size()));
        if (r != ERROR_SUCCESS) return err(failed(RegistryFunction::SetValue, r));
    }

    // The flush needs the KEY_QUERY_VALUE part of kWriteAccess. If it fails, the value has already
    // been changed, so an error from this function does not prove that nothing was written.
    r = ::RegFlushKey(key.get());
    if (r != ERROR_SUCCESS) return err(failed(RegistryFunction::Flush, r));
    return {};
}

Result<void, Message> change_debugger_value(const std::wstring& path,
                                            const std::optional<Value>& value) {
    auto written = write_debugger_value(path, value);
    if (written) return {};
    // Works on the structured error, before it becomes text. Unless the code is access denied and
    // the process is elevated, the cause is empty and the message stays without one.
    const auto cause = diagnose_refusal(written.error(), path);
    Message message = localized_format("taskManager.entryChangeFailed",
                                       {arg("error", registry_error_text(written.error()))});
    return err(with_refusal_cause(std::move(message), cause));
}

Result<void, Message> change_debugger_value(const std::optional<Value>& value) {
    return change_debugger_value(kTaskmgrKey, value);
}

const char* registry_function_api(RegistryFunction function) {
    switch (function) {
        case RegistryFunction::Open: return "RegOpenKeyExW";
        case RegistryFunction::Create: return "RegCreateKeyExW";
        case RegistryFunction::QueryValue: return "RegQueryValueExW";
        case RegistryFunction::Enumerate: return "RegEnumKeyExW";
        case RegistryFunction::QueryInfo: return "RegQueryInfoKeyW";
        case RegistryFunction::SetValue: return "RegSetValueExW";
        case RegistryFunction::DeleteValue: return "RegDeleteValueW";
        case RegistryFunction::Flush: return "RegFlushKey";
        case RegistryFunction::DeleteKey: return "RegDeleteKeyW";
        case RegistryFunction::ReadSecurity: return "RegGetKeySecurity";
    }
    // Reached only by a value that no case lists.
    return "";
}

Message registry_error_text(const RegistryError& error) {
    const OsError* call = error.failed_call();
    // The variant has just two alternatives, so without a failed call the Message is there and
    // std::get cannot throw.
    if (!call) return std::get<Message>(error.detail);
    return localized_format("taskManager.registryCallFailed",
                            {arg("api", registry_function_api(call->call.function)),
                             arg("error", error_message(call->code))});
}

Message with_refusal_cause(Message message, std::optional<RefusalCause> cause) {
    if (!cause) return message;
    // Any cause but Permissions gets the blocked text, so a further cause would need its own
    // branch here.
    const char* key = *cause == RefusalCause::Permissions ? "taskManager.refused.permissions"
                                                          : "taskManager.refused.blocked";
    return localized_format("taskManager.refused.withCause",
                            {arg("error", std::move(message)), arg("cause", localized_text(key))});
}

}  // namespace kavri::recover
