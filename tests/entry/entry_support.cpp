/*
 * Stages the launcher's surroundings with real files and processes, then reads back what happened.
 * One generated image name ties the pieces together: the window copy carries it, the record refers
 * to it, and the behaviour and report files are that path with a suffix. A test installs the
 * window, writes a record, calls run_limited and then reads the report and the new log lines.
 * Installing the window deletes the previous report, so it has to come before the run under test.
 */
#include "tests/entry/entry_support.h"

#include <shlobj.h>

#include <fstream>
#include <sstream>

#include "core/path_safety.h"
#include "core/win/guid.h"
#include "core/win/text.h"
#include "launcher/taskmgr_log.h"
#include "service/taskmgr/record_reader.h"
#include "tests/support/files.h"
#include "tests/support/limited_token.h"
#include "tests/support/programs.h"

namespace kavri::test {
namespace {

// A final newline adds no empty line: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Writes the kind and then the bytes as decimal numbers: kind 1 with the bytes 65 and 0 becomes
// [1,[65,0]], and no bytes give [1,[]].
std::string value_json(const taskmgr::Value& v) {
    std::string out = "[" + std::to_string(v.kind) + ",[";
    for (size_t i = 0; i < v.bytes.size(); ++i) out += (i ? "," : "") + std::to_string(v.bytes[i]);
    return out + "]]";
}

}  // namespace

LimitedRun run_limited(const std::wstring& exe, const std::vector<std::wstring>& args,
                       DWORD timeout_ms) {
    LimitedRun r;
    StartedProgram program = start_program(exe, args, TokenKind::Limited);
    // The remaining fields keep their defaults, so exit_code is 0 here as well; only started tells
    // this from a successful run.
    if (!program.process) {
        r.start_error = program.start_error;
        return r;
    }
    r.started = true;
    r.pid = program.pid;
    FILETIME creation{}, exit{}, kernel{}, user{};
    // Joins the two halves into the single number that the launcher hands to the window: high 1
    // and low 5 give 4294967301. It stays 0 if the times cannot be read.
    if (::GetProcessTimes(program.process.get(), &creation, &exit, &kernel, &user))
        r.creation_time = (uint64_t{creation.dwHighDateTime} << 32) | creation.dwLowDateTime;
    const RunResult waited = wait_program(program, timeout_ms);
    r.timed_out = waited.timed_out;
    r.exit_code = waited.exit_code;
    return r;
}

// Only chooses the image name and makes sure of the folder; no file exists until an install or
// write call. The folder and the record name are shared between setups, while the GUID keeps the
// window copies apart.
PrivilegedSetup::PrivilegedSetup() {
    auto folder = privileged_folder();
    if (folder) folder_ = *folder;
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    image_ = "kavri-taskmgr-ui-" + *win::fresh_guid_text() + ".exe";
}

// The order matters: end_window finds the pid in the report that remove_window deletes, and
// Windows does not delete the image of a running process. The launcher copy goes only if this
// object installed one; the folder itself stays.
PrivilegedSetup::~PrivilegedSetup() {
    end_window();
    remove_window();
    remove_record();
    if (launcher_) ::DeleteFileW(launcher_path().c_str());
}

std::wstring PrivilegedSetup::window_path() const { return folder_ + L"\\" + win::widen(image_); }
std::wstring PrivilegedSetup::launcher_path() const {
    return folder_ + L"\\" + taskmgr::kLauncherFileName;
}

void PrivilegedSetup::install_window(const std::string& behaviour) {
    ::CopyFileW(bin_path(L"kavri-standin-window.exe").c_str(), window_path().c_str(), FALSE);
    // The behaviour travels in a file beside the copy, because the launcher decides the window's
    // command line.
    write_file(window_path() + L".behaviour", behaviour);
    ::DeleteFileW((window_path() + L".received").c_str());
}

void PrivilegedSetup::remove_window() {
    ::DeleteFileW(window_path().c_str());
    ::DeleteFileW((window_path() + L".behaviour").c_str());
    ::DeleteFileW((window_path() + L".received").c_str());
}

void PrivilegedSetup::install_launcher(const std::wstring& source) {
    ::CopyFileW(source.c_str(), launcher_path().c_str(), FALSE);
    launcher_ = true;
}

// The JSON is joined without escaping, so phase and owner must not contain quotes or backslashes.
// Other phases or owners than the valid ones are allowed on purpose, for records that the launcher
// has to refuse.
void PrivilegedSetup::write_record(const std::string& phase, const std::string& owner) {
    const std::string text = R"({"version":1,"owner":")" + owner + R"(","image":")" + image_ +
                             R"(","before":{"debugger":null,"filtered":false},"replacement":)" +
                             value_json(taskmgr::expected_debugger_value(folder_)) +
                             R"(,"phase":")" + phase + R"("})";
    write_file(folder_ + L"\\" + taskmgr::kRecordFileName, text);
}

void PrivilegedSetup::remove_record() {
    ::DeleteFileW((folder_ + L"\\" + taskmgr::kRecordFileName).c_str());
}

Received PrivilegedSetup::received() const {
    Received r;
    const std::string text = read_file(window_path() + L".received");
    r.present = !text.empty();
    for (const auto& line : split_lines(text)) {
        // Splits at the first equals sign only, so "arg=a=b" yields the argument "a=b". Lines
        // without one are skipped, and for a repeated name other than "arg" the last value stays.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name == "arg") r.args.push_back(value);
        else r.fields[name] = value;
    }
    return r;
}

void PrivilegedSetup::end_window() const {
    const Received r = received();
    auto pid = r.fields.find("pid");
    if (pid == r.fields.end()) return;
    HANDLE p = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, std::stoul(pid->second));
    if (!p) return;
    // A zero wait that times out means the process is still running. Termination is asynchronous,
    // so the wait after it gives the process time to go before its image is deleted.
    if (::WaitForSingleObject(p, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(p, 0);
        ::WaitForSingleObject(p, 5000);
    }
    ::CloseHandle(p);
}

std::wstring LogWatch::path() { return launcher::taskmgr_log_path().value_or(L""); }

LogWatch::LogWatch() { start_ = read_file(path()).size(); }

// Compares sizes in bytes: with a start of 100, a log of 160 yields its last 60 bytes, and a log
// of 40 is taken whole.
std::vector<std::string> LogWatch::new_lines() const {
    const std::string all = read_file(path());
    // A log that restarted (deleted above its limit) holds only new lines.
    return split_lines(all.size() >= start_ ? all.substr(start_) : all);
}

// Checks the length first, so the indexing stays in range, and then only the separators, not the
// digits.
std::string without_stamp(const std::string& line) {
    // "YYYY-MM-DD HH:MM:SS " is 20 characters.
    if (line.size() < 20 || line[4] != '-' || line[10] != ' ' || line[13] != ':' || line[19] != ' ')
        return {};
    return line.substr(20);
}

}  // namespace kavri::test
