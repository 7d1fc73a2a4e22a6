// Test build only: besides the shipped accounts, trust the user this process runs as. Wine keeps
// no file security descriptors and reports that user as the owner of every file.
#include <windows.h>
#include <sddl.h>

#include <mutex>
#include <string>
#include <string_view>

namespace kavri {
namespace {

std::string own_user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    alignas(8) unsigned char buf[512];
    DWORD size = 0;
    std::string out;
    if (::GetTokenInformation(token, TokenUser, buf, sizeof buf, &size)) {
        LPWSTR text = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) {
            for (const wchar_t* p = text; *p; ++p) out += static_cast<char>(*p);  // ASCII only
            ::LocalFree(text);
        }
    }
    ::CloseHandle(token);
    return out;
}

}  // namespace

bool is_extra_trusted_account(std::string_view sid_text) {
    static std::once_flag once;
    static std::string own;
    std::call_once(once, [] { own = own_user_sid(); });
    return !own.empty() && sid_text == own;
}

}  // namespace kavri
