#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <cwchar>
#include <string>
#include <vector>

#include "core/diagnostics/error_text.h"
#include "core/diagnostics/restricted_error_info.h"
#include "core/i18n/catalog.h"
#include "core/win/unique.h"
#include "tests/support/import_patch.h"

using namespace kavri;

namespace {

// The whole program speaks en-US: set before the first localized message decides the language.
const bool kEnglish = ::SetEnvironmentVariableW(L"KAVRI_LOCALE", L"en-US");

// The size test has to come first: without it the subtraction would wrap around for a string
// shorter than the tail.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// These codes give a localized sentence without the system text or a number behind it. The exact
// English strings hold just for the en-US locale, so that is asserted first.
TEST(ErrorMessage, OwnCodesHaveTheirOwnTexts) {
    ASSERT_TRUE(kEnglish);
    ASSERT_EQ(current_locale(), Locale::EnUs);
    EXPECT_EQ(error_message(kUnsafePath),
              "The owner, permissions or links of the service folder are unsafe; the operation was stopped");
    EXPECT_EQ(error_message(kAdminOutdated), lookup_message(Locale::EnUs, "admin.outdated"));
    EXPECT_EQ(error_message(1223), "Administrator permission was canceled; the service wasn't changed");
    EXPECT_EQ(error_message(1460), lookup_message(Locale::EnUs, "service.timeout"));
}

TEST(ErrorMessage, OtherCodesGiveTheSystemTextAndTheCodeTwice) {
    ASSERT_EQ(current_locale(), Locale::EnUs);
    const std::string five = error_message(5);
    // Built in two layers: the system text with " (os error 5)", then " (5)" from error_message.
    EXPECT_EQ(five, os_error_text(5) + " (5)");
    EXPECT_TRUE(ends_with(five, " (os error 5) (5)")) << five;
    // Longer than the two suffixes together, so some system text must stand before them.
    EXPECT_GT(five.size(), std::string(" (os error 5) (5)").size());
    EXPECT_TRUE(ends_with(error_message(2), " (os error 2) (2)"));
    // An HRESULT shows signed in the words and unsigned in the code.
    const std::string e_fail = error_message(0x80004005u);
    // The same 32 bits read two ways: 0x80004005 is 2147500037 unsigned, and less 2^32 it's
    // -2147467259.
    EXPECT_EQ(e_fail, os_error_text(int32_t(0x80004005u)) + " (2147500037)");
    EXPECT_TRUE(ends_with(e_fail, " (os error -2147467259) (2147500037)")) << e_fail;
    // And the classifier reads the code back out of the message.
    EXPECT_EQ(classify_error_text(five), "access denied (os error 5)");
    EXPECT_EQ(classify_error_text(error_message(32)), "in use (os error 32)");
}

TEST(OsErrorText, SystemMessageThenTheCodeInWords) {
    const std::string text = os_error_text(5);
    ASSERT_TRUE(ends_with(text, " (os error 5)")) << text;
    // Cuts the suffix off to look at the system message alone. Windows ends its messages with a
    // line break, which must be gone before the code is appended.
    const std::string message = text.substr(0, text.size() - std::string(" (os error 5)").size());
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.back(), '\n');
    EXPECT_NE(message.back(), '\r');
    EXPECT_NE(message.back(), ' ');
    EXPECT_EQ(io_error_text(5), text);
}

TEST(OsErrorText, CodeWithoutASystemText) {
    // No message table holds this code: FormatMessageW fails and its error is named.
    const std::string text = os_error_text(0x2000ABCD);
    // Searching backwards from position 0 can match just at the start, so this tests a prefix.
    // 0x2000ABCD is 536914893. The error number of FormatMessageW itself is left open.
    EXPECT_EQ(text.rfind("OS Error 536914893 (FormatMessageW() returned error ", 0), 0u) << text;
    EXPECT_TRUE(ends_with(text, ") (os error 536914893)")) << text;
}

TEST(WindowsErrorText, LastErrorCodesBecomeWin32Hresults) {
    // A nonzero code is wrapped as 0x80070000 plus its low 16 bits, so 5 becomes 0x80070005 and
    // the classifier can unwrap it again.
    const std::string denied = windows_error_text(5);
    ASSERT_TRUE(ends_with(denied, " (0x80070005)")) << denied;
    EXPECT_GT(denied.size(), std::string(" (0x80070005)").size());
    EXPECT_EQ(classify_error_text(denied), "access denied (os error 5)");
    // Only the low 16 bits of a code survive.
    EXPECT_TRUE(ends_with(windows_error_text(0x00010005), "(0x80070005)"));
    // Zero means success and stays zero; it doesn't get the Win32 facility.
    EXPECT_TRUE(ends_with(windows_error_text(0), "(0x00000000)"));
    ::SetLastError(2);
    EXPECT_EQ(last_windows_error_text(), windows_error_text(2));
}

TEST(WindowsErrorText, HresultWithoutAnyTextIsTheCodeAlone) {
    // With no message found, the result has neither a text nor a blank before the bracket.
    EXPECT_EQ(windows_error_text_hr(HRESULT(0xA0001234u)), "(0xA0001234)");
    // An NT status code (bit 28) is looked up in ntdll's table; unknown there too.
    EXPECT_EQ(windows_error_text_hr(HRESULT(0xD0ABCDEFu)), "(0xD0ABCDEF)");
}

// Wine's ntdll carries no message table, and its FormatMessageW then falls back to the system's
// table, where an NT code with bit 28 cleared often has a text of its own. This stands in for
// ntdll's table, so a text shows which table it came from.
struct NtMessage {
    DWORD id;
    const wchar_t* text;
};
const NtMessage kNtMessages[] = {
    {0x00000005, L"NT status five.\r\n"},
    {0xC0000022, L"NT status access denied."},
    {0x80070005, L"Win32 code in the NT table."},
};
decltype(&::FormatMessageW) g_format_message = nullptr;

// Both forms: the allocating one, and the caller's own buffer of `size` units.
DWORD WINAPI format_with_nt_table(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPWSTR buffer, DWORD size,
                                  va_list* args) {
    if ((flags & FORMAT_MESSAGE_FROM_HMODULE) && source == ::GetModuleHandleW(L"ntdll.dll")) {
        for (const NtMessage& m : kNtMessages) {
            if (m.id != id) continue;
            const size_t n = wcslen(m.text);
            if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
                auto* copy = static_cast<wchar_t*>(::LocalAlloc(LMEM_FIXED, (n + 1) * sizeof(wchar_t)));
                wcscpy(copy, m.text);
                *reinterpret_cast<LPWSTR*>(buffer) = copy;
            } else {
                if (n + 1 > size) {
                    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
                    return 0;
                }
                wcscpy(buffer, m.text);
            }
            return DWORD(n);
        }
    }
    return g_format_message(flags, source, id, language, buffer, size, args);
}

// The stand-in in front of this program's FormatMessageW while it lives.
class NtTableInFront {
public:
    NtTableInFront() : patch_("kernel32.dll", "FormatMessageW", reinterpret_cast<void*>(&format_with_nt_table)) {
        g_format_message = patch_.original<decltype(::FormatMessageW)>();
    }
    bool active() const { return patch_.active(); }

private:
    test::ImportPatch patch_;
};

TEST(WindowsErrorText, NtStatusCodesAreLookedUpInNtdllWithoutBit28) {
    ::SetErrorInfo(0, nullptr);
    const std::string win32_denied = windows_error_text_hr(HRESULT(0x80070005u));
    const NtTableInFront nt_table;
    ASSERT_TRUE(nt_table.active());
    struct Case {
        uint32_t hr;
        std::string text;
    };
    const Case cases[] = {
        {0x10000005u, "NT status five. (0x10000005)"},
        {0xD0000022u, "NT status access denied. (0xD0000022)"},
        // Without bit 28 the system's table speaks.
        {0x80070005u, win32_denied},
    };
    for (const Case& c : cases) EXPECT_EQ(windows_error_text_hr(HRESULT(c.hr)), c.text) << std::hex << c.hr;
}

// The same table reached by os_error_text, which hands FormatMessageW a buffer of its own, and by
// the I/O error text of a file operation, which is os_error_text of the code.
TEST(OsErrorText, NtStatusCodesAreLookedUpInNtdllWithoutBit28) {
    const std::string win32_denied = os_error_text(int32_t(0x80070005u));
    const NtTableInFront nt_table;
    ASSERT_TRUE(nt_table.active());
    struct Case {
        uint32_t code;
        std::string text;
    };
    const Case cases[] = {
        {0x10000005u, "NT status five. (os error 268435461)"},
        {0xD0000022u, "NT status access denied. (os error -805306334)"},
        // Without bit 28 the system's table speaks.
        {0x80070005u, win32_denied},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os_error_text(int32_t(c.code)), c.text) << std::hex << c.code;
        EXPECT_EQ(io_error_text(c.code), c.text) << std::hex << c.code;
    }
    // A code that neither table holds names the message id it was looked up with: bit 28 cleared.
    const std::string unknown = os_error_text(0x1000ABCD);
    EXPECT_EQ(unknown.rfind("OS Error 43981 (FormatMessageW() returned error ", 0), 0u) << unknown;
    EXPECT_TRUE(ends_with(unknown, ") (os error 268479437)")) << unknown;
}

// The COM error information of the calling thread, as a failing COM call leaves it.
void set_error_info(const wchar_t* description) {
    // ICreateErrorInfo is the side for writing; SetErrorInfo wants the IErrorInfo side of the same
    // object, hence the QueryInterface. The thread keeps a reference of its own, so both pointers
    // may let go at the end.
    win::ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(::CreateErrorInfo(create.put()), S_OK);
    ASSERT_EQ(create->SetDescription(const_cast<LPOLESTR>(description)), S_OK);
    win::ComPtr<IErrorInfo> info;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, info.put_void()), S_OK);
    ASSERT_EQ(::SetErrorInfo(0, info.get()), S_OK);
}

TEST(WindowsErrorText, ComErrorInformationGivesTheMessage) {
    // The trailing line break, blank and tab must be trimmed before the code is added.
    set_error_info(L"The task definition is incomplete\r\n \t");
    EXPECT_EQ(windows_error_text_hr(E_FAIL), "The task definition is incomplete (0x80004005)");
    // The information was taken along: the next text is the system's again.
    const std::string plain = windows_error_text_hr(E_FAIL);
    EXPECT_TRUE(ends_with(plain, " (0x80004005)")) << plain;
    EXPECT_EQ(plain.find("task definition"), std::string::npos);
}

TEST(WindowsErrorText, EmptyComDescriptionFallsBackToTheSystemText) {
    set_error_info(L"");
    // The two calls differ although they look alike: whichever runs first takes the empty
    // information, and the other finds none. Equal results show that an empty description counts
    // as no description.
    EXPECT_EQ(windows_error_text_hr(E_FAIL), windows_error_text_hr(E_FAIL));
    set_error_info(L"");
    EXPECT_EQ(windows_error_text_hr(HRESULT(0x80070005u)), windows_error_text(5));
}

// Error information of the Windows Runtime kind: both descriptions, the first one preferred.

class RestrictedInfo final : public IErrorInfo {
public:
    // Keeps the bare pointers, so the strings must outlive the object; the tests pass literals.
    RestrictedInfo(const wchar_t* description, const wchar_t* restricted)
        : description_(description), restricted_(restricted) {}
    // The second interface lives inside the object and passes its IUnknown calls on to the outer
    // one. Both therefore share one reference count and one identity, and a Release through either
    // pointer can end the whole object.
    struct Restricted final : win::IRestrictedErrorInfo {
        explicit Restricted(RestrictedInfo* o) : outer(o) {}
        RestrictedInfo* outer;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return outer->QueryInterface(iid, out); }
        ULONG STDMETHODCALLTYPE AddRef() override { return outer->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return outer->Release(); }
        // A null description gives a null BSTR and an empty one an allocated BSTR of length zero,
        // so the tests can cover both forms. The caller owns the returned strings.
        HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted,
                                                  BSTR* sid) override {
            *description = outer->description_ ? ::SysAllocString(outer->description_) : nullptr;
            *error = E_FAIL;
            *restricted = ::SysAllocString(outer->restricted_);
            *sid = nullptr;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) override {
            *reference = nullptr;
            return E_NOTIMPL;
        }
    } restricted{this};

    // An interface pointer handed out carries a reference of its own, hence the AddRef; for an
    // unknown interface the result must be null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IErrorInfo)) {
            *out = static_cast<IErrorInfo*>(this);
        } else if (IsEqualIID(iid, win::kIidRestrictedErrorInfo)) {
            *out = &restricted;
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because refs_ no longer exists after the delete.
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    // The comma expression stores the value first and then yields S_OK as the result.
    HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override { return *guid = GUID_NULL, S_OK; }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* s) override { return *s = nullptr, S_OK; }
    // Differs from the texts the tests pass in, so a result shows which of the two interfaces it
    // came from.
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* s) override {
        *s = ::SysAllocString(L"plain description");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* s) override { return *s = nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* c) override { return *c = 0, S_OK; }

private:
    const wchar_t* description_;
    const wchar_t* restricted_;
    // Starts at one for the creator, who has to release it.
    ULONG refs_ = 1;
};

void set_restricted_info(const wchar_t* description, const wchar_t* restricted) {
    auto* info = new RestrictedInfo(description, restricted);
    ASSERT_EQ(::SetErrorInfo(0, info), S_OK);
    // Gives up the creator's reference; the one the thread holds keeps the object alive until its
    // error information is taken or replaced.
    info->Release();
}

// The description comes first and the restricted one stands in when it's missing, whether it's
// empty or null.
TEST(WindowsErrorText, RestrictedErrorInformationIsPreferred) {
    set_restricted_info(L"runtime description", L"restricted description");
    EXPECT_EQ(windows_error_text_hr(E_FAIL), "runtime description (0x80004005)");
    set_restricted_info(L"", L"restricted description");
    EXPECT_EQ(windows_error_text_hr(E_FAIL), "restricted description (0x80004005)");
    set_restricted_info(nullptr, L"restricted description");
    EXPECT_EQ(windows_error_text_hr(E_FAIL), "restricted description (0x80004005)");
}

// With both runtime texts missing, the same object is asked through IErrorInfo, whose
// GetDescription gives the plain text. The system's own message for E_FAIL isn't used.
TEST(WindowsErrorText, EmptyRestrictedDetailsFallBackToThePlainDescription) {
    set_restricted_info(L"", L"");
    EXPECT_EQ(windows_error_text_hr(E_FAIL), "plain description (0x80004005)");
    set_restricted_info(nullptr, L"");
    EXPECT_EQ(windows_error_text_hr(E_FAIL), "plain description (0x80004005)");
}

}  // namespace
