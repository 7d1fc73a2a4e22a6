/*
 * Opens the process's own access token for query alone and reads its elevation flag, giving false
 * when either call fails.
 */
#include "recover/elevation.h"

#include <windows.h>

#include "core/win/unique.h"

namespace kavri::recover {

bool is_elevated() {
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &returned))
        return false;
    return elevation.TokenIsElevated != 0;
}

}  // namespace kavri::recover
