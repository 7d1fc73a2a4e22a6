/*
 * Starts programs with either this process's own token or the limited token linked to it, and
 * collects how they ended. A start yields a process handle and pid, or an error code when it
 * fails; waiting turns that into a result and ends a program that overruns its deadline. The
 * limited run simply joins the two steps.
 */
#include "tests/support/limited_token.h"

#include <cwchar>

#include "tests/support/programs.h"

namespace kavri::test {

win::UniqueHandle limited_primary_token() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    win::UniqueHandle own(raw);
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (!::GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof linked, &size)) return {};
    // Owned at once, so the linked handle is closed on both the failing and the successful path.
    win::UniqueHandle limited(linked.LinkedToken);
    HANDLE primary = nullptr;
    // A new process needs a primary token, while the linked token may be an impersonation token,
    // so a primary copy is made.
    if (!::DuplicateTokenEx(limited.get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary,
                            &primary)) {
        return {};
    }
    return win::UniqueHandle(primary);
}

StartedProgram start_program(const std::wstring& exe, const std::vector<std::wstring>& args, TokenKind token,
                             const RunOptions& options) {
    StartedProgram started;
    // Kept in a writable buffer because CreateProcessW may modify the command line.
    std::wstring cmd = command_line(exe, args);
    std::vector<wchar_t> env;
    if (!options.env.empty()) env = environment_with(options.env);
    const DWORD flags = env.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT;
    // A null block lets the child inherit this process's environment. The block points into env,
    // which must live until the create call returns.
    void* block = env.empty() ? nullptr : env.data();
    const wchar_t* dir = options.current_dir.empty() ? nullptr : options.current_dir.c_str();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    BOOL ok = FALSE;
    if (token == TokenKind::Limited) {
        win::UniqueHandle limited = limited_primary_token();
        if (!limited) {
            // Falls back to ERROR_NO_TOKEN so that a failed start never reports error 0.
            started.start_error = ::GetLastError() ? ::GetLastError() : ERROR_NO_TOKEN;
            return started;
        }
        ok = ::CreateProcessAsUserW(limited.get(), exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags, block,
                                    dir, &si, &pi);
    } else {
        ok = ::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags, block, dir, &si, &pi);
    }
    if (!ok) {
        started.start_error = ::GetLastError();
        return started;
    }
    ::CloseHandle(pi.hThread);
    // The caller now owns the process handle; it keeps the exit code readable after the program
    // ends.
    started.process.reset(pi.hProcess);
    started.pid = pi.dwProcessId;
    return started;
}

RunResult wait_program(StartedProgram& program, DWORD timeout_ms) {
    RunResult result;
    if (!program.process) {
        result.start_error = program.start_error;
        return result;
    }
    result.started = true;
    // After a timeout the second wait lets the termination finish, so the code read below is
    // 0xDEAD rather than 259, still running.
    if (::WaitForSingleObject(program.process.get(), timeout_ms) == WAIT_TIMEOUT) {
        result.timed_out = true;
        ::TerminateProcess(program.process.get(), 0xDEAD);
        ::WaitForSingleObject(program.process.get(), 5000);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(program.process.get(), &code);
    result.exit_code = code;
    return result;
}

RunResult run_program_limited(const std::wstring& exe, const std::vector<std::wstring>& args,
                              const RunOptions& options) {
    StartedProgram started = start_program(exe, args, TokenKind::Limited, options);
    return wait_program(started, options.timeout_ms);
}

}  // namespace kavri::test
