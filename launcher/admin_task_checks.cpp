// The checks of the scheduled administrator task and the account lookups they need.
#include <windows.h>
#include <sddl.h>

#include "core/user_sid.h"
#include "core/win/text.h"
#include "core/win/unique.h"
#include "launcher/admin_task.h"

namespace kavri::launcher {
namespace {

constexpr FailureCode kInvalidData = 13;       // ERROR_INVALID_DATA
constexpr FailureCode kInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
constexpr DWORD kLookupBufferSize = 256;

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Result<AccountLookup, FailureCode> lookup_account(std::string_view name) {
    const std::wstring wide_name = win::widen(name);
    alignas(8) BYTE sid[kLookupBufferSize];
    DWORD sid_size = kLookupBufferSize;
    wchar_t domain[kLookupBufferSize];
    DWORD domain_size = kLookupBufferSize;
    SID_NAME_USE use{};
    if (!::LookupAccountNameW(nullptr, wide_name.c_str(), sid, &sid_size, domain, &domain_size,
                              &use)) {
        return err(last_failure());
    }
    size_t domain_length = 0;
    while (domain_length < kLookupBufferSize && domain[domain_length] != L'\0') ++domain_length;
    auto domain_text = win::to_utf8(std::wstring_view(domain, domain_length));
    if (!domain_text) return err(kInvalidData);

    wchar_t* sid_string = nullptr;
    if (!::ConvertSidToStringSidW(sid, &sid_string)) return err(last_failure());
    const win::UniqueLocal<wchar_t> owned(sid_string);
    auto sid_text = win::to_utf8(sid_string);
    if (!sid_text) return err(kInvalidParameter);
    return AccountLookup{std::move(*sid_text), std::move(*domain_text), static_cast<uint32_t>(use)};
}

Result<std::string, FailureCode> resolve_account_sid(std::string_view account,
                                                     const AccountLookupFn& lookup) {
    if (check_user_sid(account)) return std::string(account);
    auto found = lookup(account);
    if (!found) return err(found.error());
    if (found->use == kSidTypeUser) return std::move(found->sid);
    if (found->use != kSidTypeDomain || found->domain.empty()) return err(kInvalidData);
    // A name that already says where it lives is not qualified a second time.
    if (account.find('@') != std::string_view::npos || account.find('\\') != std::string_view::npos) {
        return err(kInvalidData);
    }
    std::string qualified = found->domain;
    qualified += '\\';
    qualified += account;
    auto second = lookup(qualified);
    if (!second) return err(second.error());
    if (second->use != kSidTypeUser) return err(kInvalidData);
    return std::move(second->sid);
}

Result<std::string, FailureCode> resolve_account_sid(std::string_view account) {
    return resolve_account_sid(account, lookup_account);
}

std::wstring admin_task_name(std::string_view launch_id, std::string_view user_sid) {
    return L"Kavri." + win::widen(launch_id) + L"." + win::widen(user_sid);
}

bool same_action_path(std::wstring_view action_path, std::wstring_view copy_path) {
    const std::string a = win::narrow(action_path);
    const std::string b = win::narrow(copy_path);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
    }
    return true;
}

Result<void, FailureCode> verify_and_run_task(const TaskFacts& facts, AdminTaskAccess& access,
                                              std::string_view user_sid,
                                              const std::wstring& copy_path,
                                              std::string_view request,
                                              const AccountLookupFn& lookup) {
    if (!facts.enabled) return err(kInvalidData);
    auto task_user = resolve_account_sid(win::narrow(facts.user_id), lookup);
    if (!task_user) return err(task_user.error());
    if (*task_user != user_sid) return err(kInvalidData);
    if (facts.logon_type != kLogonInteractiveToken) return err(kInvalidData);
    if (facts.run_level != kRunLevelHighest) return err(kInvalidData);
    if (facts.action_count != 1) return err(kInvalidData);
    auto action = access.exec_action();
    if (!action) return err(action.error());
    if (!same_action_path(action->path, copy_path)) return err(kInvalidData);
    if (action->arguments != kAdminRunArguments) return err(kInvalidData);
    access.finish_reading();

    auto session = access.session_id();
    if (!session) return err(session.error());
    // Session 0 has no desktop of the user's: the elevated copy would never be seen.
    if (*session == 0) return err(FailureCode{ERROR_ACCESS_DENIED});
    return access.run(win::widen(request), *session);
}

}  // namespace kavri::launcher
