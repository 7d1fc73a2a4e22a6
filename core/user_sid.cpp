/*
 * Checks a SID text by a round trip: Windows parses it and prints it again, and the result must
 * equal the input before its prefix is examined. Both buffers from Windows are freed on every
 * return.
 */
#include "core/user_sid.h"

#include <windows.h>
#include <sddl.h>

#include "core/win/text.h"
#include "core/win/unique.h"

namespace kavri {
namespace {

constexpr size_t kMaxSidTextBytes = 184;
constexpr std::string_view kLocalOrDomainPrefix = "S-1-5-21-";
constexpr std::string_view kCloudDirectoryPrefix = "S-1-12-1-";

}  // namespace

Result<void, FailureCode> check_user_sid(std::string_view text) {
    if (text.size() > kMaxSidTextBytes) return err(win::kInvalidText);
    // The parser stops at the first zero character, so anything behind one would go unseen.
    if (text.find('\0') != std::string_view::npos) return err(win::kInvalidText);

    auto wide = win::to_utf16(text);
    if (!wide) return err(wide.error());
    PSID raw_sid = nullptr;
    if (!::ConvertStringSidToSidW(wide->c_str(), &raw_sid)) return err(last_failure());
    win::UniqueLocal<void> sid(raw_sid);

    LPWSTR raw_printed = nullptr;
    if (!::ConvertSidToStringSidW(sid.get(), &raw_printed)) return err(last_failure());
    win::UniqueLocal<wchar_t> printed(raw_printed);
    auto canonical = win::to_utf8(printed.get());
    if (!canonical) return err(win::kInvalidText);

    // Only Windows' own form: two texts of one account must compare equal byte for byte.
    if (*canonical != text) return err(win::kInvalidText);
    // SYSTEM's "S-1-5-18" survives the round trip but has neither prefix.
    if (!text.starts_with(kLocalOrDomainPrefix) && !text.starts_with(kCloudDirectoryPrefix)) {
        return err(win::kInvalidText);
    }
    return {};
}

}  // namespace kavri
