#pragma once
// The only place where the launcher creates processes.
#include <windows.h>

#include <string>
#include <vector>

#include "core/message.h"
#include "core/result.h"
#include "core/win/unique.h"

namespace kavri::launcher {

struct SpawnOptions {
    bool debug = false;             // debug start, then detach and resume
    HANDLE parent = nullptr;        // needs PROCESS_CREATE_PROCESS; nullptr: none
    bool user_environment = false;  // a fresh environment block of the launcher's user
};

// Every token quoted; runs in the system folder. The caller owns the process handle.
Result<win::UniqueHandle, Message> spawn_process(const std::wstring& executable,
                                                 const std::vector<std::string>& arguments,
                                                 const SpawnOptions& options);

// taskmgr.exe of the system folder, past the IFEO redirect.
Result<void, Message> open_native_task_manager();

}  // namespace kavri::launcher
