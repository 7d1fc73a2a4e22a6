/*
 * Removes what an interrupted self-test left behind, guided by a record file that holds the probe
 * image's name. clean_probe_leftovers pins and checks the record, then removes the registry key,
 * the image and last the record. Because the name comes from the record alone, a failure at the
 * key or the image leaves the record in place for another attempt. The caller's held_record
 * carries the pin from the inspection to the record's removal.
 */
#include "recover/probe_cleanup.h"

#include "core/diagnostics/error_text.h"
#include "core/fs/remove_file.h"
#include "core/i18n/catalog.h"
#include "core/path_safety.h"
#include "core/win/text.h"
#include "recover/file_metadata.h"
#include "service/taskmgr/id_file_name.h"
#include "service/taskmgr/quote.h"
#include "service/taskmgr/record_reader.h"

namespace kavri::recover {
namespace {

Message invalid_record() {
    return leftover_failure_text(localized_text("taskManager.probeRecordInvalid"));
}

// The whole record, read by path with every kind of sharing; at most one byte past the limit is
// read, so a record that grew meanwhile still fails the name rule.
Result<std::string, DWORD> read_probe_record(const std::wstring& path) {
    win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return err(::GetLastError());
    std::string bytes(kMaxProbeRecordBytes + 1, '\0');
    size_t have = 0;
    // ReadFile may return fewer bytes than asked for, so reading goes on until the buffer is full
    // or a read of zero bytes marks the end.
    while (have < bytes.size()) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data() + have, static_cast<DWORD>(bytes.size() - have),
                        &got, nullptr))
            return err(::GetLastError());
        if (got == 0) break;
        have += got;
    }
    bytes.resize(have);
    return bytes;
}

// Deletes the self-test key as the observation allows: its "Debugger" first when it is there.
Result<void, Message> remove_probe_key(const std::wstring& folder, const std::wstring& name) {
    auto exists = probe_key_exists(name);
    if (!exists) return err(probe_registry_failure(name, exists.error()));
    // A key that is already gone counts as success, so a clean-up that failed later on can be run
    // again.
    if (!*exists) return {};

    auto observed = read_ifeo_entry(probe_key_path(name));
    if (!observed) return err(probe_registry_failure(name, observed.error()));
    const ProbeKeyAction action = probe_key_action(*observed, probe_debugger_value(folder));
    if (action == ProbeKeyAction::Keep)
        return err(leftover_failure_text(localized_text("taskManager.probeModified")));
    // The value goes first: should the key then resist deletion, for instance because it has
    // subkeys, it no longer carries the command, and the next run finds no debugger and chooses
    // DeleteKey.
    if (action == ProbeKeyAction::DeleteValueAndKey) {
        auto deleted = delete_probe_debugger(name);
        if (!deleted) return err(probe_registry_failure(name, deleted.error()));
    }
    auto deleted = delete_probe_key(name);
    if (!deleted) return err(probe_registry_failure(name, deleted.error()));
    return {};
}

}  // namespace

// Stands between the record's bytes and the paths built from them: the text becomes part of a
// registry path and a file path, both of which get deleted.
bool is_probe_name(std::string_view text) {
    return taskmgr::is_id_file_name(text, "KavriTaskmgrProbe-", ".exe");
}

// probe_key_action compares this value byte for byte, so a change in the quoting or the argument
// here would make it answer Keep for keys written in the earlier form.
Value probe_debugger_value(const std::wstring& folder) {
    const std::string launcher = win::narrow(folder + L"\\" + taskmgr::kLauncherFileName);
    return taskmgr::registry_string_value(
        win::widen(taskmgr::quote_argument(std::string_view(launcher)) + " --probe-redirect"));
}

// The filter is tested first, so a filtered key is kept even when its debugger matches. The kind
// counts as well: equal bytes under another registry type give Keep.
ProbeKeyAction probe_key_action(const Observation& observed, const Value& expected) {
    if (observed.filtered) return ProbeKeyAction::Keep;
    if (!observed.debugger) return ProbeKeyAction::DeleteKey;
    if (observed.debugger->kind == expected.kind && observed.debugger->bytes == expected.bytes)
        return ProbeKeyAction::DeleteValueAndKey;
    return ProbeKeyAction::Keep;
}

// Relative to HKEY_LOCAL_MACHINE, the root that the open and the delete below pass along with it.
std::wstring probe_key_path(const std::wstring& name) {
    return std::wstring(kIfeoParentKey) + L"\\" + name;
}

Result<bool, RegistryError> probe_key_exists(const std::wstring& name) {
    win::UniqueRegKey key;
    const LSTATUS r = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, probe_key_path(name).c_str(), 0,
                                      kReadAccess, key.put());
    if (r == ERROR_SUCCESS) return true;
    // Only this code means absent. Access denied, for example, must come back as an error, or the
    // clean-up would go on to delete the record while the key may still exist.
    if (r == ERROR_FILE_NOT_FOUND) return false;
    return err(RegistryError::call_failed(RegistryCall::open(kReadAccess), static_cast<uint32_t>(r)));
}

Result<void, RegistryError> delete_probe_debugger(const std::wstring& name) {
    // The empty optional asks for the value's removal instead of a new value.
    return write_debugger_value(probe_key_path(name), std::nullopt);
}

Result<void, RegistryError> delete_probe_key(const std::wstring& name) {
    const LSTATUS r = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, probe_key_path(name).c_str());
    // A key that vanished since the existence check is as good as deleted. RegDeleteKeyW refuses a
    // key with subkeys, and that ends up as an error below.
    if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) return {};
    return err(RegistryError::call_failed(RegistryCall::of(RegistryFunction::DeleteKey),
                                          static_cast<uint32_t>(r)));
}

// Its messages are plain; clean_probe_leftovers adds the leftover wording.
Result<void, Message> remove_probe_files(const std::wstring& folder,
                                         win::UniqueHandle& held_record,
                                         const std::wstring& name) {
    const std::wstring image = folder + L"\\" + name;
    if (query_metadata(image)) {
        auto inspected = inspect_path(image);
        if (!inspected) return err(error_message(inspected.error()));
        inspected->reset();  // released just before its removal
        auto removed = remove_file(image);
        if (!removed) return err(io_error_text(removed.error()));
    }
    // The record goes after the image it names. Its pin is given up only now, because an open
    // handle can stand in the way of the deletion.
    held_record.reset();
    auto removed = remove_file(folder + L"\\" + kProbeRecordFileName);
    if (!removed) return err(io_error_text(removed.error()));
    return {};
}

Message probe_registry_failure(const std::wstring& name, const RegistryError& error) {
    // Diagnosed against the same key the failed call was about; the cause is added to the text
    // after it has been wrapped.
    const auto cause = diagnose_refusal(error, probe_key_path(name));
    return with_refusal_cause(leftover_failure_text(registry_error_text(error)), cause);
}

Message leftover_failure_text(std::string_view text) {
    return localized_format("taskManager.probeLeftoverFailed", {arg("error", std::string(text))});
}

Result<void, Message> clean_probe_leftovers(const std::wstring& folder,
                                            win::UniqueHandle& held_record) {
    const std::wstring record = folder + L"\\" + kProbeRecordFileName;
    if (!query_metadata(record)) return {};  // no self-test left anything behind

    auto inspected = inspect_path(record);
    if (!inspected) return err(leftover_failure_text(error_message(inspected.error())));
    held_record = std::move(*inspected);  // pins the record until it is removed

    // Asked again now that the record is held, since the first answer came before the pin and may
    // be out of date.
    auto metadata = query_metadata(record);
    if (!metadata) return err(leftover_failure_text(io_error_text(metadata.error())));
    // A size of 128 passes and 129 is refused, before any content is read.
    if (metadata->size > kMaxProbeRecordBytes) return err(invalid_record());

    auto text = read_probe_record(record);
    if (!text) return err(leftover_failure_text(io_error_text(text.error())));
    // Checked before widen, and reported apart from a well-encoded text that is no probe name.
    if (!win::is_valid_utf8(*text)) return err(leftover_failure_text(kInvalidUtf8Text));
    if (!is_probe_name(*text)) return err(invalid_record());
    const std::wstring name = win::widen(*text);

    auto key_removed = remove_probe_key(folder, name);
    // Passed on as it is, because remove_probe_key has already wrapped its messages; wrapping here
    // would repeat the leftover wording.
    if (!key_removed) return key_removed;

    auto files_removed = remove_probe_files(folder, held_record, name);
    if (!files_removed) return err(leftover_failure_text(files_removed.error()));
    return {};
}

}  // namespace kavri::recover
