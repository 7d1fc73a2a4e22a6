#pragma once
// Error texts: the system's words for a Windows code, failure codes as localized messages, and any
// message reduced to a short English reason for log lines.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/diagnostics/failure_code.h"

namespace kavri {

// The system's message followed by "(os error N)", N signed decimal.
std::string os_error_text(int32_t code);
// The I/O error text of a failed file operation with a Windows error code.
std::string io_error_text(uint32_t win32_code);
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";
inline constexpr std::string_view kWriteZeroText = "failed to write whole buffer";

// The text of a failed Windows call: message and "(0xHHHHHHHH)".
// From a last-error code (made an HRESULT of the Win32 facility; 0 stays 0):
std::string windows_error_text(DWORD last_error);
// From the last-error code right now: windows_error_text(GetLastError()).
std::string last_windows_error_text();
// From a returned HRESULT, with the COM error information the thread holds at that moment:
std::string windows_error_text_hr(HRESULT hr);

// "service.unsafePath", "admin.outdated", "service.canceled", "service.timeout" or "service.osError".
std::string error_message(FailureCode code);

// The short English kind of a Win32 code used in log reasons ("not found", "timeout", ...).
std::optional<const char*> win32_kind(uint32_t code);
// The failure HRESULT written as "0x" and eight hexadecimal digits at pos, if one stands there.
std::optional<uint32_t> find_hresult(std::string_view text, size_t pos);
// Any error text as a short English reason for log lines.
std::string classify_error_text(std::string_view text);

}  // namespace kavri
