#include "service/taskmgr/alert.h"

#include <windows.h>

#include "core/i18n/catalog.h"
#include "core/win/text.h"

namespace kavri::taskmgr {

void show_alert(std::string_view message) {
    const std::wstring text = win::widen(message);
    const std::wstring title = win::widen(localized_text("taskManager.alertTitle"));
    // MB_OK | MB_ICONERROR, no owner and no further style. The button pressed, or a failure to
    // show the box, changes nothing for the caller.
    ::MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace kavri::taskmgr
