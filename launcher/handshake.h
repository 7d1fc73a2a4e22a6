#pragma once
// Handing one start to the product's task-manager window: three named events (ready, commit,
// done) that only the owner's account can use, the window started for the signed-in user, and the
// wait for its answers. The window is never terminated.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/message.h"
#include "core/result.h"
#include "core/win/unique.h"

namespace kavri::launcher {

inline constexpr DWORD kReadyPollMs = 25;
inline constexpr DWORD kReadyLimitMs = 10000;
inline constexpr DWORD kDoneLimitMs = 2000;

enum class ReadyOutcome { Ready, Timeout, Exited };
struct ReadyWait {
    ReadyOutcome outcome = ReadyOutcome::Timeout;
    uint32_t exit_code = 0;  // the window's non-zero exit code when it exited
};

// Nothing on success, else the message; a failure has already written its diagnostic line.
Result<void, Message> activate_interface(const std::wstring& window_path, const std::string& owner,
                                         bool probe);

// "Local\Kavri.Taskmgr.<guid>.<suffix>": manual reset, not signalled, not inheritable. An event
// that already exists is opened and used as it is.
Result<win::UniqueHandle, Message> create_handshake_event(PSECURITY_DESCRIPTOR descriptor,
                                                          std::string_view guid,
                                                          std::string_view suffix);
Result<uint64_t, Message> process_creation_time(HANDLE process);
// Ready, a non-zero exit of the window, or 10 s without either; a failed wait gives its last error.
Result<ReadyWait, DWORD> wait_for_ready(HANDLE ready, HANDLE process);

}  // namespace kavri::launcher
