#pragma once
// What the Task Manager entry and handshake tests share: starting a program with the limited half
// of this process's split token, a privileged folder set up with the stand-in window as the window
// copy, and the lines that a run adds to the launcher's log.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/own_process.h"

namespace kavri::test {

struct LimitedRun {
    bool started = false;
    DWORD start_error = 0;
    bool timed_out = false;
    uint32_t exit_code = 0;
    DWORD pid = 0;
    uint64_t creation_time = 0;  // FILETIME as one number
};

// With the limited half of the split token, and the pid and creation time that the window sees.
LimitedRun run_limited(const std::wstring& exe, const std::vector<std::wstring>& args,
                       DWORD timeout_ms = 60000);

// The stand-in window's report: every "name=value" line; repeated "arg" lines in `args`.
struct Received {
    bool present = false;
    std::map<std::string, std::string> fields;
    std::vector<std::string> args;
};

// The privileged folder with a fresh window copy (the stand-in under a name of the window-copy
// form) and, on request, the launcher copy and a recovery record; removes what it made.
class PrivilegedSetup {
public:
    PrivilegedSetup();
    ~PrivilegedSetup();
    PrivilegedSetup(const PrivilegedSetup&) = delete;
    PrivilegedSetup& operator=(const PrivilegedSetup&) = delete;

    const std::wstring& folder() const { return folder_; }
    const std::string& image() const { return image_; }
    std::wstring window_path() const;
    std::wstring launcher_path() const;  // the launcher copy in the folder

    void install_window(const std::string& behaviour = "");
    void remove_window();
    void install_launcher(const std::wstring& source);
    void write_record(const std::string& phase, const std::string& owner);
    void remove_record();
    Received received() const;
    // Ends a stand-in that was told to linger (the launcher itself never ends the window).
    void end_window() const;

private:
    std::wstring folder_;
    std::string image_;
    bool launcher_ = false;
};

// The launcher's per-user log: lines added since construction.
class LogWatch {
public:
    LogWatch();
    std::vector<std::string> new_lines() const;
    static std::wstring path();

private:
    size_t start_ = 0;
};

// "2025-03-07 09:05:03 event: detail" -> "event: detail"; an empty text if the stamp is not there.
std::string without_stamp(const std::string& line);

}  // namespace kavri::test
