// Placeholder until the Task Manager entry lands: fails, never pretends success.
#include "launcher/task_manager_entry.h"

namespace kavri::launcher {

uint32_t launch_task_manager() { return 1; }
Result<void, Message> run_ui_probe(const std::vector<std::string>&) {
    return err(Message("the window probe is not available in this build"));
}
void log_enable_check_failure(const Message&) {}

}  // namespace kavri::launcher
