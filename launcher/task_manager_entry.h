#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/result.h"

namespace kavri::launcher {

// "--task-manager": the product window for the signed-in user, else the native Task Manager.
// Returns 0 or 1; writes its own log lines and shows the alert itself.
uint32_t launch_task_manager();

// "--probe-ui" with its three arguments (the mode name, the window-copy name, the owner SID).
Result<void, Message> run_ui_probe(const std::vector<std::string>& arguments);
void log_enable_check_failure(const Message& error);

}  // namespace kavri::launcher
