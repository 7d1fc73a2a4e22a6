#pragma once
// Failure codes: a Win32 code, an HRESULT of another facility kept whole, 0, or one of the
// system's own codes (bit 29 set).
#include <cstdint>

namespace kavri {

using FailureCode = uint32_t;

inline constexpr FailureCode kUnsafePath = 0x20000001;
inline constexpr FailureCode kAdminOutdated = 0x20000008;

// A last-error value is first made an HRESULT of the Win32 facility; 0x8007xxxx becomes xxxx.
constexpr FailureCode failure_code_of(uint32_t error_value) {
    uint32_t e = error_value;
    if (static_cast<int32_t>(e) > 0) e = 0x80070000u | (e & 0xFFFFu);
    if ((e >> 16) == 0x8007u) return e & 0xFFFFu;
    return e;
}

// failure_code_of(GetLastError()), read right after the failing call.
FailureCode last_failure();

}  // namespace kavri
