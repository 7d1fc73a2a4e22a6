// The launcher's own token: its user's SID text and its elevation type.
#include "launcher/standard_user.h"

#include <sddl.h>

#include <cstdint>
#include <vector>

#include "core/diagnostics/error_text.h"
#include "core/win/text.h"

namespace kavri::launcher {
namespace {

constexpr DWORD kMaxTokenInformation = 4096;

}  // namespace

Result<std::string, FailureCode> token_user_sid(HANDLE token) {
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);  // only the size counts
    // No size or one above 4096 bytes is refused before anything is allocated, and reported as
    // kInvalidText rather than as a Windows error.
    if (size == 0 || size > kMaxTokenInformation) return err(win::kInvalidText);

    // Rounds up to whole elements: 44 bytes give 51 / 8 = 6, which is 48 bytes.
    std::vector<uint64_t> buffer((size + 7) / 8);  // TOKEN_USER needs 8-byte alignment
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return err(last_failure());
    // The SID pointer in this structure points into the same buffer, so the buffer must live until
    // the SID has been converted.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());

    LPWSTR raw = nullptr;
    if (!::ConvertSidToStringSidW(user->User.Sid, &raw)) return err(last_failure());
    // The string comes from LocalAlloc, so this owner frees it on both the success and the failure
    // path.
    win::UniqueLocal<wchar_t> wide(raw);
    auto text = win::to_utf8(wide.get());
    if (!text) return err(win::kInvalidText);
    return std::move(text).value();
}

Result<std::string, FailureCode> current_user_sid() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return err(last_failure());
    win::UniqueHandle token(raw);
    // The result is text of its own, so the token can close on return.
    return token_user_sid(token.get());
}

Result<win::UniqueHandle, Message> open_process_token(HANDLE process, DWORD access) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, access, &raw)) return err(last_windows_error_text());
    return win::UniqueHandle(raw);
}

Result<DWORD, Message> token_elevation_type(HANDLE token) {
    // Receives the raw TOKEN_ELEVATION_TYPE value; callers compare it with TokenElevationTypeFull,
    // which is 2.
    DWORD type = 0;
    DWORD length = 0;
    if (!::GetTokenInformation(token, TokenElevationType, &type, sizeof type, &length)) {
        return err(last_windows_error_text());
    }
    return type;
}

Result<DWORD, Message> launcher_elevation_type() {
    auto own = open_process_token(::GetCurrentProcess(), TOKEN_QUERY);
    if (!own) return err(std::move(own).error());
    return token_elevation_type(own->get());
}

}  // namespace kavri::launcher
