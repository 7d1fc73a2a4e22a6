#include "launcher/native_task_manager.h"

#include "launcher/invoker_environment.h"
#include "launcher/system_directory.h"

namespace kavri::launcher {

Result<void, SpawnFailure> start_detached(const std::wstring& executable, const wchar_t* environment) {
    auto process = spawn_process_detailed(executable, {}, {.debug = true, .environment = environment});
    if (!process) return err(std::move(process.error()));
    return {};  // the handle closes here
}

// Windows' taskmgr.exe asks for the highest rights available. Started by CreateProcess from a
// launcher that runs without them, it is refused; with RunAsInvoker it opens with the launcher's
// rights, as it does for a standard user. Programs started from that Task Manager inherit the
// layer.
Result<void, Message> start_allowing_invoker_retry(const NativeStart& start) {
    auto first = start(nullptr);
    if (first) return {};
    if (first.error().create_process_error == kElevationRequired) {
        const std::wstring own = own_environment_block();
        if (!own.empty()) {
            const std::wstring block = with_run_as_invoker(own);
            if (start(block.c_str())) return {};
        }
    }
    return err(std::move(first.error().text));
}

// A process created under a debug flag is not redirected by the IFEO "Debugger" value, so this
// reaches the real taskmgr.exe and not the launcher again.
Result<void, Message> open_native_task_manager() {
    auto directory = system_directory();
    if (!directory) return err(std::move(directory.error()));
    const std::wstring path = directory.value() + L"\\taskmgr.exe";
    return start_allowing_invoker_retry(
        [&path](const wchar_t* environment) { return start_detached(path, environment); });
}

}  // namespace kavri::launcher
