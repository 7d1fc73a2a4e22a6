#pragma once
#include <string_view>

namespace kavri::taskmgr {

// The error message box: no owner, error icon, titled "taskManager.alertTitle". Never fails.
void show_alert(std::string_view message);

}  // namespace kavri::taskmgr
