#include "launcher/handshake.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/user_sid.h"
#include "core/win/guid.h"
#include "core/win/text.h"
#include "launcher/handshake_descriptor.h"
#include "launcher/standard_user.h"
#include "launcher/taskmgr_log.h"

namespace kavri::launcher {
namespace {

using Clock = std::chrono::steady_clock;

std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(v));
    return buf;
}

// What one activation holds; released in the order that the diagnostic line needs.
struct Handshake {
    const char* stage = "verify account";
    win::UniqueSecurityDescriptor descriptor;
    win::UniqueHandle ready, commit, done;
    win::UniqueHandle window;

    void release_events() {
        done.reset();
        commit.reset();
        ready.reset();
        descriptor.reset();
    }
};

Result<void, Message> run(Handshake& h, const std::wstring& window_path, const std::string& owner,
                          bool probe) {
    auto own = current_user_sid();
    if (!own) return err(error_message(own.error()));
    if (*own != owner) return err(localized_text("taskManager.wrongAccount"));

    auto guid = win::fresh_guid_text();
    if (!guid) return err(windows_error_text_hr(guid.error()));
    if (auto checked = check_user_sid(owner); !checked) return err(error_message(checked.error()));
    auto descriptor = handshake_descriptor(owner);
    if (!descriptor) return err(error_message(descriptor.error()));
    h.descriptor = std::move(*descriptor);

    struct Slot {
        const char* stage;
        const char* suffix;
        win::UniqueHandle& handle;
    };
    for (Slot slot : {Slot{"CreateEventW ready", "ready", h.ready},
                      Slot{"CreateEventW commit", "commit", h.commit},
                      Slot{"CreateEventW done", "done", h.done}}) {
        h.stage = slot.stage;
        auto event = create_handshake_event(h.descriptor.get(), *guid, slot.suffix);
        if (!event) return err(std::move(event.error()));
        slot.handle = std::move(*event);
    }

    h.stage = "create interface process";
    auto created = process_creation_time(::GetCurrentProcess());
    if (!created) return err(std::move(created.error()));
    const std::vector<std::string> arguments = {"--kavri-taskmgr-entry", *guid,
                                                std::to_string(::GetCurrentProcessId()),
                                                std::to_string(*created), probe ? "probe" : "show"};
    auto window = start_as_standard_user(window_path, arguments);
    if (!window) return err(std::move(window.error()));
    h.window = std::move(*window);

    h.stage = "wait for interface ready";
    auto ready = wait_for_ready(h.ready.get(), h.window.get());
    if (!ready) return err(windows_error_text(ready.error()));
    if (ready->outcome == ReadyOutcome::Timeout) return err(localized_text("taskManager.uiTimeout"));
    if (ready->outcome == ReadyOutcome::Exited) {
        return err(localized_format("taskManager.uiExited", {arg("code", hex32(ready->exit_code))}));
    }

    h.stage = "SetEvent commit";
    if (!::SetEvent(h.commit.get())) return err(last_windows_error_text());

    h.stage = "wait for interface completion";
    if (::WaitForSingleObject(h.done.get(), kDoneLimitMs) != WAIT_OBJECT_0) {
        return err(localized_text("taskManager.uiNoResponse"));
    }
    return {};
}

std::string child_state(HANDLE window) {
    if (!window) return "not created";
    DWORD code = 0;
    if (!::GetExitCodeProcess(window, &code)) {
        const DWORD e = ::GetLastError();
        return "query failed " + hex32(e == 0 ? 0 : (0x80070000u | (e & 0xFFFFu)));
    }
    const bool running = ::WaitForSingleObject(window, 0) != WAIT_OBJECT_0;
    return std::string("running=") + (running ? "true" : "false") + ", exit_code=" + hex32(code);
}

bool launcher_elevated() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    win::UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD length = 0;
    if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &length)) {
        return false;
    }
    return elevation.TokenIsElevated != 0;
}

uint64_t elapsed_ms(Clock::time_point start) {
    const auto now = Clock::now();
    if (now < start) return 0;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

}  // namespace

Result<win::UniqueHandle, Message> create_handshake_event(PSECURITY_DESCRIPTOR descriptor,
                                                          std::string_view guid,
                                                          std::string_view suffix) {
    const std::wstring name = win::widen("Local\\Kavri.Taskmgr." + std::string(guid) + "." +
                                         std::string(suffix));
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    HANDLE event = ::CreateEventW(&attributes, TRUE, FALSE, name.c_str());
    if (event == nullptr || event == INVALID_HANDLE_VALUE) return err(last_windows_error_text());
    return win::UniqueHandle(event);
}

Result<uint64_t, Message> process_creation_time(HANDLE process) {
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &creation, &exit, &kernel, &user)) {
        return err(last_windows_error_text());
    }
    return (uint64_t{creation.dwHighDateTime} << 32) | creation.dwLowDateTime;
}

Result<ReadyWait, DWORD> wait_for_ready(HANDLE ready, HANDLE process) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReadyLimitMs);
    for (;;) {
        // Waiting on the event itself (not sleeping) sees "ready" the moment it comes.
        const DWORD waited = ::WaitForSingleObject(ready, kReadyPollMs);
        if (waited == WAIT_FAILED) return err(::GetLastError());
        if (waited == WAIT_OBJECT_0) return ReadyWait{ReadyOutcome::Ready, 0};
        if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            DWORD code = 0;
            if (!::GetExitCodeProcess(process, &code)) return err(::GetLastError());
            // An exit with 0 does not end the wait: another instance of the window may answer.
            if (code != 0) return ReadyWait{ReadyOutcome::Exited, code};
        }
        if (Clock::now() >= deadline) return ReadyWait{ReadyOutcome::Timeout, 0};
    }
}

Result<void, Message> activate_interface(const std::wstring& window_path, const std::string& owner,
                                         bool probe) {
    const auto start = Clock::now();
    Handshake h;
    auto outcome = run(h, window_path, owner, probe);
    h.release_events();
    if (!outcome) {
        const std::string line = std::string("stage=") + h.stage +
                                 "; reason=" + classify_error_text(outcome.error()) +
                                 "; probe=" + (probe ? "true" : "false") +
                                 "; launcher_elevated=" + (launcher_elevated() ? "true" : "false") +
                                 "; child=(" + child_state(h.window.get()) +
                                 "); elapsed_ms=" + std::to_string(elapsed_ms(start));
        taskmgr_log("interface activation failed", line);
    }
    h.window.reset();  // closed, never terminated
    return outcome;
}

}  // namespace kavri::launcher
