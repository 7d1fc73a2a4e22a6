#pragma once
// Locating and running the programs the build made. Every program lands in bin/ beside the test
// programs; the test build (trusts the test account) in bin/trusted/.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavri::test {

std::wstring bin_dir();          // folder of the running test program, no trailing backslash
std::wstring trusted_bin_dir();  // bin_dir() + L"\\trusted"
std::wstring bin_path(const std::wstring& file_name);
std::wstring system_folder();    // the Windows system folder, as GetSystemDirectoryW gives it

struct RunResult {
    bool started = false;
    DWORD start_error = 0;   // GetLastError of CreateProcessW when not started
    bool timed_out = false;  // still running at the deadline (then terminated)
    uint32_t exit_code = 0;  // full 32-bit exit code
};

struct RunOptions {
    DWORD timeout_ms = 60000;
    // Extra "NAME=value" pairs on top of this process's environment; empty means inherit.
    std::vector<std::wstring> env;
    std::wstring current_dir;  // empty: inherit
};

// Starts exe with the arguments (each quoted as Windows splits them back) and waits for it.
RunResult run_program(const std::wstring& exe, const std::vector<std::wstring>& args,
                      const RunOptions& options = {});

// This process's environment block with the "NAME=value" pairs put in place of same-named ones.
std::vector<wchar_t> environment_with(const std::vector<std::wstring>& extra);

// The quoted command line that run_program builds (program name first).
std::wstring command_line(const std::wstring& exe, const std::vector<std::wstring>& args);

}  // namespace kavri::test
