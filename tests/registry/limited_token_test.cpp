// The refusal diagnosis in a process without administrator rights: Wine gives the limited half of
// the split token through TokenLinkedToken, and a child started with it is not elevated.
#include <gtest/gtest.h>

#include "tests/registry/test_key.h"
#include "tests/support/programs.h"

namespace kavri::recover {
namespace {

// The code means something only while started is true, which needs the child to have run to its
// end with its exit code read.
struct Outcome {
    bool started = false;
    DWORD code = 0;
};

// Runs the probe on the key and waits for it. A null token starts it with the rights of this
// process, any other token through CreateProcessAsUserW.
Outcome run_probe(HANDLE token, const std::wstring& key) {
    const std::wstring exe = test::bin_path(L"recover_refusal_probe.exe");
    // Not const, because CreateProcessW may write into the command line buffer.
    std::wstring cmd = test::command_line(exe, {key});
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL ok = token ? ::CreateProcessAsUserW(token, exe.c_str(), cmd.data(), nullptr,
                                                   nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)
                          : ::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0,
                                             nullptr, nullptr, &si, &pi);
    if (!ok) return {};
    ::CloseHandle(pi.hThread);
    Outcome out{true, 0};
    // A child still running after 60 seconds, or one whose code can't be read, counts as not
    // started.
    if (::WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(pi.hProcess, &out.code))
        out.started = false;
    ::CloseHandle(pi.hProcess);
    return out;
}

// Returns null on failure; otherwise the caller closes the handle. The linked token is duplicated
// as a primary one because CreateProcessAsUserW needs that type.
HANDLE limited_primary_token() {
    HANDLE own = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    const BOOL got = ::GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
    ::CloseHandle(own);
    if (!got) return nullptr;
    HANDLE primary = nullptr;
    ::DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                       TokenPrimary, &primary);
    ::CloseHandle(linked.LinkedToken);
    return primary;
}

TEST(RefusalWithoutElevation, GetsNoCause) {
    test::ScratchKey key;
    ASSERT_EQ(test::create_key(key.path()), ERROR_SUCCESS);
    // Denies everyone 0x2, the right to set values, ahead of the full grant. Both runs meet the
    // same list, so only elevation can tell their results apart.
    ASSERT_EQ(test::set_key_dacl(key.path(), L"D:P(D;;0x2;;;WD)(A;;KA;;;WD)"), ERROR_SUCCESS);

    const Outcome elevated = run_probe(nullptr, key.path());
    ASSERT_TRUE(elevated.started);
    EXPECT_EQ(elevated.code, 1u | 2u | 4u);  // elevated, cause: permissions

    HANDLE limited = limited_primary_token();
    ASSERT_NE(limited, nullptr);
    const Outcome plain = run_probe(limited, key.path());
    ::CloseHandle(limited);
    ASSERT_TRUE(plain.started);
    EXPECT_EQ(plain.code, 0u);  // not elevated, no cause
}

}  // namespace
}  // namespace kavri::recover
