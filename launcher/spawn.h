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
    // A Unicode environment block of the caller's ("NAME=value" entries, each NUL-terminated,
    // then one more NUL), kept alive by the caller; nullptr: the launcher's own is inherited.
    // Not together with user_environment, which wins.
    const wchar_t* environment = nullptr;
};

// Why a start failed: the finished text, and CreateProcessW's last-error code when that call was
// the one that failed (0 otherwise).
struct SpawnFailure {
    Message text;
    DWORD create_process_error = 0;
};

// Every token quoted; runs in the system folder. The caller owns the process handle.
Result<win::UniqueHandle, Message> spawn_process(const std::wstring& executable,
                                                 const std::vector<std::string>& arguments,
                                                 const SpawnOptions& options);
// The same, for a caller that decides by the code of a refused start.
Result<win::UniqueHandle, SpawnFailure> spawn_process_detailed(
    const std::wstring& executable, const std::vector<std::string>& arguments,
    const SpawnOptions& options);

// taskmgr.exe of the system folder, past the IFEO redirect.
Result<void, Message> open_native_task_manager();

}  // namespace kavri::launcher
