/*
 * Locates the grant records of an administrator start and reads them. runtime_dir forms the launch
 * folder from a checked id; find_grant adds the user's SID and looks for grant.json there, while
 * read_launch_record takes launch.json from the folder it is given. Both inspect the folder before
 * opening the record and keep the inspection result alive until they return. The bytes then pass
 * through decide_record, which also checks the image name.
 */
#include "service/admin/records.h"

#include <windows.h>

#include "core/path_safety.h"
#include "core/user_sid.h"
#include "core/win/text.h"
#include "core/win/unique.h"
#include "service/admin/file_info.h"
#include "service/admin/paths.h"

namespace kavri::admin {
namespace {

constexpr FailureCode kInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
constexpr FailureCode kInvalidData = 13;       // ERROR_INVALID_DATA
constexpr FailureCode kGenFailure = 31;        // ERROR_GEN_FAILURE

// A failure carrying code 0 would look like success to whoever reads the code, so 31 takes its
// place.
FailureCode code_or_general(FailureCode code) { return code == 0 ? kGenFailure : code; }

// The record's bytes decided: a Grant, or 13 for a long, malformed or badly named record.
Result<Grant, FailureCode> decide_record(const std::string& bytes) {
    if (bytes.size() > kMaxRecordBytes) return err(kInvalidData);
    auto grant = read_grant(bytes);
    // The image name is later joined to a folder. The fixed form leaves no room for a separator or
    // "..".
    if (!grant || !is_admin_image_name(grant->image)) return err(kInvalidData);
    return std::move(*grant);
}

// These codes say that the file, or the place it should be in, does not exist. find_grant turns
// them into "no grant"; others, such as access denied, stay errors.
bool is_missing_file_code(FailureCode code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_INVALID_DRIVE || code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}

}  // namespace

Result<std::string, FailureCode> read_record_file(const std::wstring& path) {
    win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return err(code_or_general(last_failure()));
    // One byte past the limit tells a long record from one that fits.
    std::string bytes(kMaxRecordBytes + 1, '\0');
    size_t filled = 0;
    // ReadFile may deliver less than was asked for, so reading goes on until the buffer is full or
    // a read yields 0 bytes.
    while (filled < bytes.size()) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data() + filled, static_cast<DWORD>(bytes.size() - filled),
                        &got, nullptr)) {
            return err(code_or_general(last_failure()));
        }
        if (got == 0) break;
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}

Result<std::wstring, FailureCode> runtime_dir(std::string_view launch_id) {
    if (!is_valid_launch_id(launch_id)) return err(kInvalidParameter);
    auto privileged = privileged_folder();
    if (!privileged) return err(privileged.error());
    // The runtime root is a sibling of the privileged folder: for C:\P\X and the id "a1" the
    // result is C:\P\Kavri Runtime\a1.
    auto parent = parent_path(*privileged);
    if (!parent) return err(kInvalidParameter);
    return join_path(join_path(*parent, kRuntimeRootName), win::widen(launch_id));
}

Result<Grant, FailureCode> read_launch_record(const std::wstring& runtime_folder) {
    // Nothing below uses the value, but it has to stay in scope so that the folder is held during
    // the read.
    auto held = inspect_path(runtime_folder);
    if (!held) return err(held.error());
    auto bytes = read_record_file(join_path(runtime_folder, L"launch.json"));
    if (!bytes) return err(bytes.error());
    return decide_record(*bytes);
}

// Three outcomes: an error, an empty optional for no grant, or the grant with its folder. Callers
// must test both layers, as has_grant does.
Result<std::optional<FoundGrant>, FailureCode> find_grant(std::string_view launch_id,
                                                          std::string_view user_sid) {
    // Checked before the SID text becomes a folder name.
    if (auto checked = check_user_sid(user_sid); !checked) return err(checked.error());
    auto launch_dir = runtime_dir(launch_id);
    if (!launch_dir) return err(launch_dir.error());
    const std::wstring user_folder = join_path(*launch_dir, win::widen(user_sid));

    // A folder that cannot even be queried means no grant; nothing has been inspected yet.
    if (!file_info(user_folder)) return std::optional<FoundGrant>();
    auto launch_folder = parent_path(user_folder);
    if (!launch_folder) return err(kInvalidParameter);
    // Declared in this order so that the per-user folder's handle is closed first.
    auto held_launch = inspect_path(*launch_folder);
    if (!held_launch) return err(held_launch.error());
    auto held_user = inspect_path(user_folder);
    if (!held_user) return err(held_user.error());

    auto bytes = read_record_file(join_path(user_folder, L"grant.json"));
    if (!bytes) {
        if (is_missing_file_code(bytes.error())) return std::optional<FoundGrant>();
        return err(bytes.error());
    }
    auto grant = decide_record(*bytes);
    if (!grant) return err(grant.error());
    return std::optional<FoundGrant>(FoundGrant{user_folder, std::move(*grant)});
}

}  // namespace kavri::admin
