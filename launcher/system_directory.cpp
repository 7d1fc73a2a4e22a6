/*
 * Gets the system folder's path from Windows, whose returned length tells success from failure or
 * from a path too long for the buffer.
 */
#include "launcher/system_directory.h"

#include <windows.h>

#include "core/i18n/catalog.h"

namespace kavri::launcher {

Result<std::wstring, Message> system_directory() {
    wchar_t buffer[1024] = {};
    const UINT n = ::GetSystemDirectoryW(buffer, 1024);
    if (n == 0 || n >= 1024) return err(localized_text("taskManager.noSystemDirectory"));
    return std::wstring(buffer, n);
}

}  // namespace kavri::launcher
