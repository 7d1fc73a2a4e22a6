/*
 * Loads the recovery record of a folder and returns it only once it has passed each check here.
 * The size is taken first, then the path is inspected and held, and only then are the bytes read,
 * parsed, compared with the expected values and the owner's SID checked. Absence counts as success
 * with an empty optional at the size step alone; a failure at a later step becomes a Message. The
 * launcher value is built here as well, so the record's replacement is compared with a freshly
 * computed one.
 */
#include "service/taskmgr/record_reader.h"

#include <windows.h>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/path_safety.h"
#include "core/user_sid.h"
#include "core/win/text.h"
#include "core/win/unique.h"
#include "service/taskmgr/quote.h"

namespace kavri::taskmgr {
namespace {

// Inclusive: 65536 bytes are still accepted, 65537 are not.
constexpr uint64_t kRecordLimit = 65536;

// Codes that mean "there is nothing at that path".
bool means_absent(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_INVALID_DRIVE || code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}

// The size of the path itself, never of a link's target.
Result<uint64_t, DWORD> size_without_following(const std::wstring& path) {
    // Access 0 is enough to query metadata. The backup flag lets a folder at this path open as
    // well, and the reparse flag opens a link itself.
    win::UniqueHandle file(::CreateFileW(path.c_str(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr));
    if (file) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(file.get(), &info)) return err(::GetLastError());
        // The high half counts units of 4 GiB: high 1 and low 5 give 4294967301.
        return (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    }
    const DWORD open_error = ::GetLastError();
    if (open_error != ERROR_ACCESS_DENIED && open_error != ERROR_SHARING_VIOLATION) {
        return err(open_error);
    }
    // Held open elsewhere without sharing: the directory entry still tells the size.
    WIN32_FIND_DATAW data{};
    win::UniqueFind find(
        ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    // Reports the first error, not the search's: a not-found code from the search would make the
    // caller take a locked record for an absent one.
    if (!find) return err(open_error);
    return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

enum class ReadFailure { TooLong, Io };
struct ReadError {
    ReadFailure kind;
    DWORD code = 0;
};

// Reads to the end, but never more than one byte past the limit: the file may have grown since
// its size was taken.
Result<std::string, ReadError> read_bounded(const std::wstring& path) {
    win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return err(ReadError{ReadFailure::Io, ::GetLastError()});
    // The one spare byte tells a file of exactly the limit from a longer one, without reading the
    // rest of it.
    std::string bytes(kRecordLimit + 1, '\0');
    size_t have = 0;
    while (have < bytes.size()) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data() + have, static_cast<DWORD>(bytes.size() - have),
                        &got, nullptr)) {
            return err(ReadError{ReadFailure::Io, ::GetLastError()});
        }
        // A successful read of zero bytes is the end of the file; a shorter read than asked for
        // just goes round again.
        if (got == 0) break;
        have += got;
    }
    if (have > kRecordLimit) return err(ReadError{ReadFailure::TooLong});
    bytes.resize(have);
    return bytes;
}

}  // namespace

Value registry_string_value(const std::wstring& text) {
    Value v;
    v.kind = REG_SZ;
    // Two bytes for each unit and two for the terminator, so "ab" takes 6.
    v.bytes.reserve((text.size() + 1) * 2);
    for (wchar_t unit : text) {
        // Low byte first: the unit 0x20AC is stored as AC 20.
        v.bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        v.bytes.push_back(static_cast<uint8_t>((unit >> 8) & 0xFF));
    }
    v.bytes.push_back(0);
    v.bytes.push_back(0);
    return v;
}

Value expected_debugger_value(const std::wstring& folder) {
    const std::wstring launcher = folder + L"\\" + kLauncherFileName;
    // Only the path goes through the quoting; the switch is appended outside it, so it stays an
    // argument of its own even when the folder contains spaces.
    return registry_string_value(quote_argument(std::wstring_view(launcher)) + L" --task-manager");
}

Result<std::optional<Journal>, Message> read_recovery_record(const std::wstring& folder) {
    const std::wstring path = folder + L"\\" + kRecordFileName;

    auto size = size_without_following(path);
    if (!size) {
        // A file that vanishes after this point ends in an error, not in an empty result.
        if (means_absent(size.error())) return std::optional<Journal>();
        return err(io_error_text(size.error()));
    }
    if (*size > kRecordLimit) return err(localized_text("taskManager.recordTooLong"));

    // Held until we return: the record cannot be moved, deleted or replaced meanwhile.
    auto held = inspect_path(path);
    if (!held) return err(error_message(held.error()));

    auto bytes = read_bounded(path);
    if (!bytes) {
        // This case carries no Windows code (it stays 0), so it must be told apart before the code
        // is turned into text.
        if (bytes.error().kind == ReadFailure::TooLong) {
            return err(localized_text("taskManager.recordTooLong"));
        }
        return err(io_error_text(bytes.error().code));
    }

    auto journal = parse_journal(*bytes);
    if (!journal) return err(localized_text("taskManager.recordCorrupt"));

    // The replacement must equal the value computed for this very folder, so a record that names a
    // launcher elsewhere is refused. The saved earlier state must be unfiltered and hold no
    // debugger value.
    const bool accepted = journal->version == 1 && !journal->before.filtered &&
                          !journal->before.debugger.has_value() &&
                          journal->replacement == expected_debugger_value(folder) &&
                          is_ui_image_name(journal->image);
    if (!accepted) return err(localized_text("taskManager.recordMismatch"));

    auto owner = check_user_sid(journal->owner);
    if (!owner) return err(error_message(owner.error()));
    return std::optional<Journal>(std::move(*journal));
}

}  // namespace kavri::taskmgr
