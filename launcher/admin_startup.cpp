// "--kavri-launch": hand the product to its elevated administrator copy, or start it with
// standard rights. The outcome is the exit code only.
#include "launcher/admin_startup.h"

#include <windows.h>

#include "core/path_safety.h"
#include "core/user_sid.h"
#include "core/win/guid.h"
#include "core/win/text.h"
#include "launcher/admin_launch.h"
#include "launcher/admin_task.h"
#include "launcher/handshake_descriptor.h"
#include "launcher/standard_user.h"
#include "service/admin/file_info.h"
#include "service/admin/grant.h"
#include "service/admin/image.h"
#include "service/admin/paths.h"
#include "service/admin/records.h"

namespace kavri::launcher {
namespace {

constexpr uint32_t kInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
constexpr uint32_t kGenFailure = 31;        // ERROR_GEN_FAILURE
// The first argument of a standard start tells the program why it runs so: this one after a
// hand-over that failed, the next when there is no grant.
constexpr std::string_view kFallbackOption = "--kavri-admin-fallback";
constexpr std::string_view kStandardOnceOption = "--kavri-standard-once";

// A failing step never reports success, even when Windows gave it no code.
uint32_t exit_code_of(FailureCode code) { return code == 0 ? kGenFailure : code; }

// The match is exact, so "--Hidden" is not an option. Repeats are not refused and are passed on as
// given.
bool is_option(std::string_view arg) { return arg == "--updated" || arg == "--hidden"; }

bool has_option(const std::vector<std::string>& options, std::string_view option) {
    for (const auto& o : options) {
        if (o == option) return true;
    }
    return false;
}

// The SID goes into a security descriptor, so its form is checked before anyone uses it.
Result<std::string, FailureCode> checked_user_sid() {
    auto sid = current_user_sid();
    if (!sid) return err(sid.error());
    if (auto checked = check_user_sid(*sid); !checked) return err(checked.error());
    return std::move(*sid);
}

// Process ids are reused; together with the creation time, an id names one particular process.
Result<uint64_t, FailureCode> own_creation_time() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        return err(last_failure());
    }
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
    // High 1 and low 2 give 4294967298.
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The source stands in for an outdated copy only when it is an existing file.
std::wstring executable_to_start(const std::wstring& runtime_folder, const admin::Grant& launch,
                                 const std::wstring& copy_path) {
    // A current copy is started as it is. For an outdated one, a source that cannot be looked up
    // or is a folder also leads back to the copy.
    if (!admin::admin_copy_outdated(runtime_folder, launch)) return copy_path;
    auto source = admin::file_info(launch.source);
    if (!source || source->directory) return copy_path;
    return launch.source;
}

// The reason for a failure is dropped here, because the caller answers every failure with the same
// standard start. A commit that cannot be signalled counts as a failure as well.
bool hand_over(std::string_view launch_id, const std::vector<std::string>& options,
               const AdminTaskRunner& run_task) {
    auto events = launch_admin_copy(launch_id, options, run_task);
    if (!events) return false;
    return commit_admin_launch(std::move(*events)).ok();
}

}  // namespace

std::string admin_request_json(const AdminLaunchRequest& request) {
    // The nonce is a GUID text: nothing in it needs escaping.
    std::string json = "{\"nonce\":\"" + request.nonce + "\"";
    json += ",\"pid\":" + std::to_string(request.pid);
    json += ",\"created\":" + std::to_string(request.created);
    json += ",\"hidden\":" + std::string(request.hidden ? "true" : "false");
    json += ",\"updated\":" + std::string(request.updated ? "true" : "false");
    json += ",\"task_manager\":null}";
    return json;
}

// The high digit comes first: the opening characters {" of the request become 7b22. The result has
// no quotes or spaces, whatever the input holds.
std::string hex_encode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

Result<win::UniqueHandle, FailureCode> create_admin_event(std::string_view nonce,
                                                          std::string_view suffix) {
    std::string name = "Local\\Kavri.Admin.";
    name += nonce;
    name += '.';
    name += suffix;
    const std::wstring wide_name = win::widen(name);
    auto sid = checked_user_sid();
    if (!sid) return err(sid.error());
    auto descriptor = handshake_descriptor(*sid);
    if (!descriptor) return err(descriptor.error());
    // The handle is not inheritable, so child processes do not receive it. The descriptor has to
    // live until CreateEventW returns.
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor->get(), FALSE};
    // Manual reset and initially unsignalled: once set, the event stays set, so a wait that begins
    // later still succeeds.
    win::UniqueHandle event(::CreateEventW(&attributes, TRUE, FALSE, wide_name.c_str()));
    // Read at once, before another call can overwrite it, and read on success too: for an existing
    // name CreateEventW returns a valid handle and only this code tells the difference.
    const DWORD created_error = ::GetLastError();
    descriptor->reset();
    if (!event) return err(failure_code_of(created_error));
    // Someone else made this name first: its events are not ours to trust.
    if (created_error == ERROR_ALREADY_EXISTS) return err(FailureCode{ERROR_ALREADY_EXISTS});
    return event;
}

// The order matters: the events exist before the task runs, so whatever it starts can already find
// them under the nonce in the request. On any failure the events made so far close as they go out
// of scope. Success means that "ready" was signalled, while "commit" is still unset and left to
// commit_admin_launch.
Result<AdminEvents, FailureCode> launch_admin_copy(std::string_view launch_id,
                                                   const std::vector<std::string>& options,
                                                   const AdminTaskRunner& run_task) {
    auto sid = current_user_sid();
    if (!sid) return err(sid.error());
    // A new nonce for each launch gives each its own event names, so two launches do not meet on
    // the same events.
    auto nonce = win::fresh_guid_text();
    if (!nonce) return err(failure_code_of(static_cast<uint32_t>(nonce.error())));
    AdminLaunchRequest request;
    request.nonce = *nonce;
    request.pid = ::GetCurrentProcessId();
    auto created = own_creation_time();
    if (!created) return err(created.error());
    request.created = *created;
    request.hidden = has_option(options, "--hidden");
    request.updated = has_option(options, "--updated");

    AdminEvents events;
    auto ready = create_admin_event(request.nonce, "ready");
    if (!ready) return err(ready.error());
    events.ready = std::move(*ready);
    auto commit = create_admin_event(request.nonce, "commit");
    if (!commit) return err(commit.error());
    events.commit = std::move(*commit);
    auto done = create_admin_event(request.nonce, "done");
    if (!done) return err(done.error());
    events.done = std::move(*done);

    const std::string parameter = hex_encode(admin_request_json(request));

    auto found = admin::find_grant(launch_id, *sid);
    if (!found) return err(found.error());
    // The search can succeed and still find nothing, so the result is tested twice: once for an
    // error, once for an absent grant.
    if (!found->has_value()) return err(FailureCode{ERROR_FILE_NOT_FOUND});
    const admin::FoundGrant& grant = **found;
    // An outdated copy is never run elevated.
    if (admin::admin_copy_outdated(grant.runtime_folder, grant.grant)) return err(kAdminOutdated);
    const std::wstring copy_path = admin::admin_copy_path(grant.runtime_folder, grant.grant.image);

    if (auto ran = run_task(launch_id, *sid, copy_path, parameter); !ran) return err(ran.error());
    // A wait that fails outright is reported as a timeout too.
    if (::WaitForSingleObject(events.ready.get(), kAdminReadyTimeoutMs) != WAIT_OBJECT_0) {
        return err(FailureCode{ERROR_TIMEOUT});
    }
    return events;
}

// Takes the events by value, so the caller gives up its handles. A failing SetEvent is remembered
// while the closing goes on.
Result<void, FailureCode> commit_admin_launch(AdminEvents events) {
    Result<void, FailureCode> result;
    if (!::SetEvent(events.commit.get())) result = err(last_failure());
    events.commit.reset();
    events.ready.reset();
    events.done.reset();
    return result;
}

// Checks the arguments, the user and the copy first, and any failure there ends the run with its
// code. After that a grant leads to the elevated hand-over, and a missing grant or a failed
// hand-over leads to a standard start. With the option "--hidden" and an outdated copy, the
// hand-over fails and the program starts with "--kavri-admin-fallback" and "--hidden".
uint32_t run_admin_startup_with(const std::vector<std::string>& arguments,
                                const AdminTaskRunner& run_task) {
    // The launch id is checked before it is used to find a folder.
    if (arguments.empty() || !admin::is_valid_launch_id(arguments[0])) return kInvalidParameter;
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (!is_option(arguments[i])) return kInvalidParameter;
    }
    const std::string& launch_id = arguments[0];

    auto sid = current_user_sid();
    if (!sid) return exit_code_of(sid.error());
    // The SID becomes the last part of the runtime folder's path, so only the canonical form may
    // pass.
    if (auto checked = check_user_sid(*sid); !checked) return exit_code_of(checked.error());
    auto launch_dir = admin::runtime_dir(launch_id);
    if (!launch_dir) return exit_code_of(launch_dir.error());
    const std::wstring runtime_folder = admin::join_path(*launch_dir, win::widen(*sid));
    auto launch = admin::read_launch_record(runtime_folder);
    if (!launch) return exit_code_of(launch.error());
    const std::wstring copy_path = admin::admin_copy_path(runtime_folder, launch->image);
    // Pins the copy for the rest of the run; closed only when this mode returns to exit.
    auto held_copy = inspect_path(copy_path);
    // This ends the run even when there is no grant or when the source would be started in place
    // of the copy.
    if (!held_copy) return exit_code_of(held_copy.error());

    const std::vector<std::string> options(arguments.begin() + 1, arguments.end());
    std::string_view first = kStandardOnceOption;
    if (admin::has_grant(launch_id)) {
        // On success the elevated copy takes over, and nothing may be started here as well.
        if (hand_over(launch_id, options, run_task)) return 0;
        first = kFallbackOption;
    }

    // Reached with standard rights in view, so the source may replace an outdated copy here, which
    // launch_admin_copy refuses to do for an elevated run.
    const std::wstring executable = executable_to_start(runtime_folder, *launch, copy_path);
    std::vector<std::string> start_arguments{std::string(first)};
    start_arguments.insert(start_arguments.end(), options.begin(), options.end());
    auto started = start_as_standard_user(executable, start_arguments);
    // The code of the failure is not passed on; the exit code is 31 whatever went wrong.
    if (!started) return kGenFailure;
    return 0;  // the started program's handle closes here; nothing waits for it
}

uint32_t run_admin_startup(const std::vector<std::string>& arguments) {
    return run_admin_startup_with(arguments, run_admin_task);
}

}  // namespace kavri::launcher
