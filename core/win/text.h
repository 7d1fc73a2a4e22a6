#pragma once
// UTF-8 <-> UTF-16 with the system's rule: text that does not convert is refused with 87.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kavri::win {

inline constexpr uint32_t kInvalidText = 87;  // ERROR_INVALID_PARAMETER

// Strict: an unpaired surrogate gives 87.
Result<std::string, uint32_t> to_utf8(std::wstring_view text);
// Strict: bytes that are not UTF-8 (overlong forms and surrogates included) give 87.
Result<std::wstring, uint32_t> to_utf16(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Appends one Unicode scalar value (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// For text the system itself made (always valid): converts, replacing what does not convert.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace kavri::win
