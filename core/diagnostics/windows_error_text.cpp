/*
 * Describes a failed Windows call by a message and its HRESULT. A last-error value is wrapped as
 * an HRESULT and looked up in the message tables, while a returned HRESULT first tries the
 * description in the thread's COM error information; both end in with_hresult. GetErrorInfo takes
 * that information away from the thread, so windows_error_text_hr must run on the failing thread,
 * before other COM work, and a second call may give a plainer text.
 */
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

#include "core/diagnostics/error_text.h"
#include "core/diagnostics/restricted_error_info.h"
#include "core/win/text.h"
#include "core/win/unique.h"

namespace kavri {

namespace {

// A null BSTR stands for an empty string. The length comes from the BSTR itself, so text after an
// embedded null character is kept.
std::string bstr_text(BSTR s) { return s ? win::narrow(std::wstring_view(s, ::SysStringLen(s))) : std::string(); }

// The description that the thread's COM error information carries, or nothing.
std::string com_error_description() {
    win::ComPtr<IErrorInfo> info;
    // The comparison is with S_OK itself because S_FALSE, also a success code, means that no error
    // object is set.
    if (::GetErrorInfo(0, info.put()) != S_OK || !info) return {};
    win::ComPtr<win::IRestrictedErrorInfo> restricted;
    if (SUCCEEDED(info->QueryInterface(win::kIidRestrictedErrorInfo, restricted.put_void())) && restricted) {
        win::UniqueBstr description, restricted_description, capability_sid;
        HRESULT error = S_OK;
        if (SUCCEEDED(restricted->GetErrorDetails(description.put(), &error, restricted_description.put(),
                                                  capability_sid.put()))) {
            std::string text = bstr_text(description.get());
            if (text.empty()) text = bstr_text(restricted_description.get());
            if (!text.empty()) return text;
        }
    }
    // Without richer details, the plain description of the same information.
    win::UniqueBstr description;
    if (FAILED(info->GetDescription(description.put()))) return {};
    return bstr_text(description.get());
}

// The system's text for an HRESULT; NT status codes (bit 28) from ntdll's message table.
std::string system_text(HRESULT hr) {
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD id = DWORD(hr);
    win::UniqueLibrary ntdll;
    if ((id & 0x10000000u) != 0) {
        // The local owner keeps the message table loaded until FormatMessageW has copied the text,
        // then releases the library on return.
        ntdll.reset(::LoadLibraryExA("ntdll.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
        flags |= FORMAT_MESSAGE_FROM_HMODULE;
        id &= ~0x10000000u;
    }
    win::UniqueLocal<wchar_t> buffer;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the argument is the address of a pointer that the call
    // fills, hence the cast. The memory comes from LocalAlloc and belongs to the local owner.
    DWORD n = ::FormatMessageW(flags, ntdll.get(), id, 0, reinterpret_cast<LPWSTR>(buffer.put()), 0, nullptr);
    if (n == 0 || !buffer) return {};
    return win::narrow(std::wstring_view(buffer.get(), n));
}

// Trailing white space goes first so the code follows on the same line: "Access is denied."
// becomes "Access is denied. (0x80070005)", and an empty message leaves only the code without a
// leading space.
std::string with_hresult(std::string message, HRESULT hr) {
    while (!message.empty() && (message.back() == '\t' || message.back() == '\n' || message.back() == '\v' ||
                                message.back() == '\f' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    char code[16];
    std::snprintf(code, sizeof code, "(0x%08X)", unsigned(hr));
    return message.empty() ? std::string(code) : message + " " + code;
}

}  // namespace

std::string windows_error_text(DWORD last_error) {
    // 5 becomes 0x80070005; a value with the top bit set is negative here, is taken for a finished
    // HRESULT and passes through.
    HRESULT hr = int32_t(last_error) > 0 ? HRESULT(0x80070000u | (last_error & 0xFFFFu)) : HRESULT(last_error);
    return with_hresult(system_text(hr), hr);
}

std::string last_windows_error_text() { return windows_error_text(::GetLastError()); }

std::string windows_error_text_hr(HRESULT hr) {
    std::string message = com_error_description();
    if (message.empty()) message = system_text(hr);
    return with_hresult(std::move(message), hr);
}

}  // namespace kavri
