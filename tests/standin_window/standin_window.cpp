// Behaviour file (words separated by blanks; absent file: answer at once):
//   exit N          exit with code N before "ready"
//   never-ready     never signal "ready"
//   no-done         signal "ready", wait for "commit", never signal "done"
//   ready-after MS  wait MS before signalling "ready"
//   done-after MS   wait MS after "commit" before signalling "done"
//   linger MS       stay MS before exiting (default 0; 12000 with never-ready or no-done)
//   try-moves       before "ready", try to rename its own folder and to delete its own copy,
//                   and record the errors (folder_move_error, copy_delete_error; 0: it worked,
//                   and then the rename is undone)
// Received file, one "name=value" per line: pid, elevation_type, elevated, argc, then arg=... in
// order; once the events are open, ready_security, commit_security and done_security (each
// event's access list and label as tests/support/object_security.h writes them); when it is about
// to signal "ready", commit_before_ready (yes when "commit" was already signalled); and finally
// handshake=<how far it got>.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/win/text.h"
#include "tests/support/object_security.h"

namespace {

// The defaults describe a run without a behaviour file: signal at once, no delays, exit straight
// after "done". Delays are in milliseconds.
struct Behaviour {
    bool exit_early = false;
    DWORD exit_code = 0;
    bool never_ready = false;
    bool no_done = false;
    DWORD ready_after = 0;
    DWORD done_after = 0;
    DWORD linger = 0;
    // Tells an explicit "linger 0" from no linger word at all, so that the 12000 default does not
    // replace a requested 0.
    bool linger_given = false;
    bool try_moves = false;
};

// Empty if the call fails. The behaviour and received file names are built from this path, so each
// copy of the program has its own pair.
std::wstring own_path() {
    std::wstring buf(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    return buf;
}

// Reads once, at most 4096 bytes; anything beyond that is ignored. A file that cannot be opened
// reads as empty, which leaves the default behaviour.
std::string read_file(const std::wstring& path) {
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string out(4096, '\0');
    DWORD got = 0;
    ::ReadFile(f, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
    ::CloseHandle(f);
    out.resize(got);
    return out;
}

// Replaces the whole file on each call and lets others read it meanwhile. A failed open is silent.
void write_file(const std::wstring& path, const std::string& text) {
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                             nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    ::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    ::CloseHandle(f);
}

// Words may come in any order and unknown ones are skipped. When a word is repeated, its last
// number counts.
Behaviour read_behaviour(const std::wstring& path) {
    Behaviour b;
    std::istringstream words(read_file(path));
    std::string w;
    while (words >> w) {
        // Consumes the next word whatever it is. Base 0 accepts hex, so "0x10" is 16, and a word
        // that is no number gives 0: in "linger no-done" the linger becomes 0 and no-done is lost.
        auto number = [&] {
            std::string v;
            words >> v;
            return static_cast<DWORD>(std::strtoul(v.c_str(), nullptr, 0));
        };
        if (w == "exit") b.exit_early = true, b.exit_code = number();
        else if (w == "never-ready") b.never_ready = true;
        else if (w == "no-done") b.no_done = true;
        else if (w == "ready-after") b.ready_after = number();
        else if (w == "done-after") b.done_after = number();
        else if (w == "linger") b.linger = number(), b.linger_given = true;
        else if (w == "try-moves") b.try_moves = true;
    }
    // Applied after all words are read, so the order does not matter: "no-done linger 50" stays 50
    // ms, "no-done" alone stays 12 s.
    if (!b.linger_given && (b.never_ready || b.no_done)) b.linger = 12000;
    return b;
}

// If the token cannot be opened both lines are left out. A query that fails after that leaves its
// value at 0.
std::string token_lines() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    DWORD type = 0, len = 0;
    TOKEN_ELEVATION elevation{};
    ::GetTokenInformation(token, TokenElevationType, &type, sizeof type, &len);
    ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &len);
    ::CloseHandle(token);
    return "elevation_type=" + std::to_string(type) +
           "\nelevated=" + std::to_string(elevation.TokenIsElevated) + "\n";
}

std::wstring event_name(const std::string& guid, const char* suffix) {
    return kavri::win::widen("Local\\Kavri.Taskmgr." + guid + "." + suffix);
}

HANDLE open_event(const std::string& guid, const char* suffix) {
    return ::OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, event_name(guid, suffix).c_str());
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring self = own_path();
    const Behaviour b = read_behaviour(self + L".behaviour");

    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; argv && i < argc; ++i) args.push_back(kavri::win::narrow(argv[i]));
    ::LocalFree(argv);

    std::string received = "pid=" + std::to_string(::GetCurrentProcessId()) + "\n" + token_lines() +
                           "argc=" + std::to_string(args.size()) + "\n";
    for (const auto& a : args) received += "arg=" + a + "\n";
    auto record = [&](const char* how_far) {
        write_file(self + L".received", received + "handshake=" + how_far + "\n");
    };

    if (args.size() != 5 || args[0] != "--kavri-taskmgr-entry") {
        record("bad arguments");
        return 87;
    }
    if (b.exit_early) {
        record("exited");
        return static_cast<int>(b.exit_code);
    }
    HANDLE ready = open_event(args[1], "ready");
    HANDLE commit = open_event(args[1], "commit");
    HANDLE done = open_event(args[1], "done");
    if (!ready || !commit || !done) {
        const DWORD e = ::GetLastError();
        record("events missing");
        return static_cast<int>(e ? e : 1);
    }
    for (const char* suffix : {"ready", "commit", "done"}) {
        received += std::string(suffix) + "_security=" +
                    kavri::test::named_event_security(event_name(args[1], suffix)) + "\n";
    }
    if (b.try_moves) {
        const std::wstring folder = self.substr(0, self.find_last_of(L'\\'));
        const std::wstring moved = folder + L"-moved";
        DWORD move_error = 0, delete_error = 0;
        if (::MoveFileExW(folder.c_str(), moved.c_str(), 0)) ::MoveFileExW(moved.c_str(), folder.c_str(), 0);
        else move_error = ::GetLastError();
        if (!::DeleteFileW(self.c_str())) delete_error = ::GetLastError();
        received += "folder_move_error=" + std::to_string(move_error) +
                    "\ncopy_delete_error=" + std::to_string(delete_error) + "\n";
    }
    if (b.never_ready) {
        record("never ready");
        ::Sleep(b.linger);
        return 0;
    }
    record("ready");
    ::Sleep(b.ready_after);
    const bool early_commit = ::WaitForSingleObject(commit, 0) == WAIT_OBJECT_0;
    received += std::string("commit_before_ready=") + (early_commit ? "yes" : "no") + "\n";
    ::SetEvent(ready);
    if (::WaitForSingleObject(commit, 15000) != WAIT_OBJECT_0) {
        record("no commit");
        return 0;
    }
    if (b.no_done) {
        record("committed, no done");
        ::Sleep(b.linger);
        return 0;
    }
    ::Sleep(b.done_after);
    record("done");
    ::SetEvent(done);
    ::Sleep(b.linger);
    return 0;
}
