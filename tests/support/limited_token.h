#pragma once
// Running programs "not elevated": with the limited half of this process's split token. Under
// Wine every process runs with a full token whose linked token is the limited one.
#include <windows.h>

#include <string>
#include <vector>

#include "core/win/unique.h"
#include "tests/support/programs.h"

namespace kavri::test {

// The limited token as a primary token that can start a process; invalid when there is none.
win::UniqueHandle limited_primary_token();

struct StartedProgram {
    win::UniqueHandle process;
    DWORD pid = 0;
    DWORD start_error = 0;  // GetLastError of the start when process is invalid
};

enum class TokenKind { Own, Limited };

// Starts exe with the arguments (quoted as run_program quotes them) and does not wait. With
// TokenKind::Limited the process runs with limited_primary_token(). options.timeout_ms is unused.
StartedProgram start_program(const std::wstring& exe, const std::vector<std::wstring>& args,
                             TokenKind token, const RunOptions& options = {});

// Waits for a started program; terminates it at the deadline (timed_out then set).
RunResult wait_program(StartedProgram& program, DWORD timeout_ms);

// run_program with the limited token.
RunResult run_program_limited(const std::wstring& exe, const std::vector<std::wstring>& args,
                              const RunOptions& options = {});

}  // namespace kavri::test
