/*
 * Asks FormatMessageW for the system's words and still yields a text when that fails: a failed
 * lookup or conversion gives a substitute sentence instead. The number at the end is the caller's
 * code unchanged, while the substitute sentences show the id that was looked up, which may have
 * lost bit 28.
 */
#include <windows.h>

#include <string>

#include "core/diagnostics/error_text.h"
#include "core/win/text.h"

namespace kavri {

std::string os_error_text(int32_t code) {
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE source = nullptr;
    DWORD id = DWORD(code);
    // NT status codes carry bit 28; their texts live in ntdll's message table.
    if ((id & 0x10000000u) != 0) {
        // This handle adds no reference to the module, so there is nothing to free. Bit 28 is
        // cleared only once the table is at hand; otherwise the full code is looked up in the
        // system table.
        if (HMODULE ntdll = ::GetModuleHandleW(L"NTDLL.DLL")) {
            flags |= FORMAT_MESSAGE_FROM_HMODULE;
            source = ntdll;
            id &= ~0x10000000u;
        }
    }
    wchar_t buffer[2048];
    DWORD n = ::FormatMessageW(flags, source, id, 0, buffer, 2048, nullptr);
    std::string message;
    if (n == 0) {
        DWORD error = ::GetLastError();
        message = "OS Error " + std::to_string(int32_t(id)) + " (FormatMessageW() returned error " +
                  std::to_string(int32_t(error)) + ")";
    } else if (auto text = win::to_utf8(std::wstring_view(buffer, n)); !text.ok()) {
        message = "OS Error " + std::to_string(int32_t(id)) + " (FormatMessageW() returned invalid UTF-16)";
    } else {
        // System messages usually end in a line break, which would push the "(os error N)" suffix
        // onto a line of its own.
        message = std::move(*text);
        while (!message.empty() && (message.back() == ' ' || message.back() == '\t' || message.back() == '\n' ||
                                    message.back() == '\f' || message.back() == '\r'))
            message.pop_back();
    }
    return message + " (os error " + std::to_string(code) + ")";
}

std::string io_error_text(uint32_t win32_code) { return os_error_text(int32_t(win32_code)); }

}  // namespace kavri
