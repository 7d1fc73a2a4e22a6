#include "launcher/spawn.h"
#include "launcher/system_directory.h"

namespace kavri::launcher {

// A process created under a debug flag is not redirected by the IFEO "Debugger" value, so this
// reaches the real taskmgr.exe and not the launcher again.
Result<void, Message> open_native_task_manager() {
    auto directory = system_directory();
    if (!directory) return err(std::move(directory.error()));
    auto process = spawn_process(directory.value() + L"\\taskmgr.exe", {}, {.debug = true});
    if (!process) return err(std::move(process.error()));
    return {};  // neither waited for nor watched; the handle closes here
}

}  // namespace kavri::launcher
