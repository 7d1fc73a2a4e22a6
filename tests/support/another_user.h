#pragma once
// Another user's tokens, as the code linked into this test program reads them. Wine has one user,
// so every token names the same SID; on Windows an elevation with an administrator's credentials
// gives the launcher that administrator's token while the desktop shell runs as the standard user.
// While the patch lives, TokenUser of any token other than this process's own reports the user of
// the same domain with the next relative id. Tokens are told apart by their TokenId (a handle of
// the process's own token has the same id, a copy, the linked token or a child's token another).
// Header only, like the import patch it uses.
#include <windows.h>

#include "tests/support/import_patch.h"

namespace kavri::test {

class AnotherUsersTokens {
public:
    AnotherUsersTokens() {
        // The imports already point at the replacement: everything here goes to the original.
        original_ = patch_.original<decltype(::GetTokenInformation)>();
        reported_ = 0;
        HANDLE own = nullptr;
        if (original_ && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &own)) {
            own_id_known_ = token_id(original_, own, own_id_);
            ::CloseHandle(own);
        }
    }
    AnotherUsersTokens(const AnotherUsersTokens&) = delete;
    AnotherUsersTokens& operator=(const AnotherUsersTokens&) = delete;

    bool active() const { return patch_.active() && own_id_known_; }
    // How many TokenUser answers named the other user: the code under test read another token's user.
    static int others_reported() { return reported_; }

private:
    template <typename Query>
    static bool token_id(Query* query, HANDLE token, LUID& id) {
        TOKEN_STATISTICS statistics{};
        DWORD size = 0;
        if (!query(token, TokenStatistics, &statistics, sizeof statistics, &size)) return false;
        id = statistics.TokenId;
        return true;
    }

    static BOOL WINAPI token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID info, DWORD length,
                                         PDWORD returned) {
        const BOOL ok = original_(token, kind, info, length, returned);
        if (!ok || kind != TokenUser || info == nullptr) return ok;
        const DWORD error = ::GetLastError();
        LUID id{};
        // A token whose id cannot be read keeps its user: a test that relies on the patch then fails.
        if (token_id(original_, token, id) && (id.LowPart != own_id_.LowPart || id.HighPart != own_id_.HighPart)) {
            PSID sid = static_cast<TOKEN_USER*>(info)->User.Sid;
            const UCHAR count = *::GetSidSubAuthorityCount(sid);
            if (count > 0) {
                *::GetSidSubAuthority(sid, count - 1) += 1;
                ++reported_;
            }
        }
        ::SetLastError(error);
        return ok;
    }

    static inline decltype(::GetTokenInformation)* original_ = nullptr;
    static inline LUID own_id_{};
    static inline int reported_ = 0;
    bool own_id_known_ = false;
    ImportPatch patch_{"advapi32.dll", "GetTokenInformation", reinterpret_cast<void*>(&token_information)};
};

}  // namespace kavri::test
