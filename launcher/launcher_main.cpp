#include "launcher/launcher_main.h"

#include <windows.h>

#include <string>
#include <vector>

#include "core/win/text.h"
#include "launcher/admin_startup.h"
#include "launcher/command_line.h"
#include "launcher/entry_dispatch.h"

namespace kavri::launcher {
namespace {

constexpr uint32_t kRefused = 87;  // ERROR_INVALID_PARAMETER

uint32_t run_mode() {
    const std::vector<std::wstring> args = process_arguments();
    if (args.empty() || args[0] != L"--kavri-launch") return run_task_manager_entry();
    // The start-up hands its arguments on as text; one that is not valid text is not accepted.
    std::vector<std::string> rest;
    for (size_t i = 1; i < args.size(); ++i) {
        auto text = win::to_utf8(args[i]);
        if (!text) return kRefused;
        rest.push_back(std::move(text.value()));
    }
    return run_admin_startup(rest);
}

}  // namespace

void launcher_main() { ::ExitProcess(run_mode()); }

}  // namespace kavri::launcher
