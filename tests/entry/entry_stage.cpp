// The Task Manager road staged for the demonstration and the benchmark: the test build copied into
// the privileged folder with the stand-in window as its window copy and an active record.
//   kavri-entry-stage demo       runs the road with the test build and with the shipped build
//   kavri-entry-stage bench N    N timed runs of the road against N direct runs of the stand-in
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/win/guid.h"
#include "core/win/text.h"
#include "tests/entry/entry_support.h"
#include "tests/support/programs.h"

using namespace kavri;
using namespace kavri::test;

namespace {

using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time cannot distort a measurement.
double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes its own copy, so sorting leaves the caller's samples in run order. An even count averages
// the two middle values: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. At least
// one sample is required, because an empty vector has no element to index.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print_lines(const char* title, const std::vector<std::string>& lines) {
    std::printf("%s%s\n", title, lines.empty() ? " (none)" : ":");
    for (const auto& l : lines) std::printf("    %s\n", l.c_str());
}

void print_received(const PrivilegedSetup& setup) {
    // Not const, because operator[] further down may insert a name that the report lacks.
    Received got = setup.received();
    if (!got.present) {
        std::printf("  the window copy was not started\n");
        return;
    }
    std::printf("  the window copy received:");
    for (const auto& a : got.args) std::printf(" %s", a.c_str());
    std::printf("\n  its handshake: %s; its token elevated: %s\n", got.fields.at("handshake").c_str(),
                got.fields["elevated"] == "0" ? "no" : "yes");
}

// Runs two launchers against the same folder and record, each with its own LogWatch so that the
// log lines of one run are not shown for the other. The exit codes are only printed; the demo
// itself returns 0.
int demo() {
    PrivilegedSetup setup;
    setup.install_launcher(trusted_bin_dir() + L"\\kavri-taskmgr-launcher.exe");
    setup.install_window();
    setup.write_record("active", own_user_sid());
    std::printf("privileged folder: %s\n", win::narrow(setup.folder()).c_str());
    std::printf("  kavri-taskmgr-launcher.exe  (the test build, which trusts this prefix's user)\n");
    std::printf("  %s  (the stand-in window)\n", setup.image().c_str());
    std::printf("  taskmgr-recovery.json  (phase active, owner %s)\n", own_user_sid().c_str());
    std::printf("log: %s\n\n", win::narrow(LogWatch::path()).c_str());

    {
        // Must exist before the launcher starts, since it counts as new only what is logged after
        // its construction.
        LogWatch log;
        std::printf("> \"%s\" --task-manager   (limited token)\n",
                    win::narrow(setup.launcher_path()).c_str());
        const auto t0 = Clock::now();
        const auto run = run_limited(setup.launcher_path(), {L"--task-manager"});
        std::printf("  exit code %u after %.0f ms\n", run.exit_code, ms_since(t0));
        print_received(setup);
        print_lines("  new log lines", log.new_lines());
    }
    // Clears the first run's report, which would otherwise be printed again for a launcher that
    // never starts the window. The image name stays the same, so the record still points at the
    // new copy.
    setup.remove_window();
    setup.install_window();
    {
        LogWatch log;
        const std::wstring shipped = bin_path(L"kavri-taskmgr-launcher.exe");
        std::printf("\n> \"%s\" --task-manager   (the shipped build, limited token)\n",
                    win::narrow(shipped).c_str());
        const auto run = run_limited(shipped, {L"--task-manager"});
        std::printf("  exit code %u\n", run.exit_code);
        print_received(setup);
        print_lines("  new log lines", log.new_lines());
        std::printf("  (the shipped build trusts only Administrators, SYSTEM and TrustedInstaller as\n"
                    "   owners; under Wine the folder belongs to the user, so it opens the native\n"
                    "   Task Manager instead)\n");
    }
    return 0;
}

// The stand-in started directly by a partner that only creates the events, waits for "ready",
// signals "commit" and waits for "done": the window's own answer time.
double direct_run(const std::wstring& window) {
    // A new GUID for each call keeps these event names apart from those of earlier runs.
    const std::string guid = *win::fresh_guid_text();
    HANDLE ev[3];
    const char* names[3] = {"ready", "commit", "done"};
    for (int i = 0; i < 3; ++i) {
        // Manual-reset and initially unset: once signalled, an event stays so, and a side that
        // begins to wait late still sees it. The child inherits no handles, so it can reach the
        // events only by name, and they are created before it starts.
        ev[i] = ::CreateEventW(nullptr, TRUE, FALSE,
                               win::widen("Local\\Kavri.Taskmgr." + guid + "." + names[i]).c_str());
    }
    // The same argument order as the launcher uses, but with 0 where the launcher passes its own
    // creation time. The string is not const because CreateProcessW may write to the command line
    // buffer.
    std::wstring cmd = command_line(window, {L"--kavri-taskmgr-entry", win::widen(guid),
                                             std::to_wstring(::GetCurrentProcessId()), L"0", L"show"});
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const auto t0 = Clock::now();
    // Stays negative unless both "ready" and "done" arrive in time; bench takes a negative result
    // as a failed run.
    double took = -1;
    if (::CreateProcessW(window.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                         nullptr, nullptr, &si, &pi)) {
        if (::WaitForSingleObject(ev[0], 10000) == WAIT_OBJECT_0) {
            ::SetEvent(ev[1]);
            if (::WaitForSingleObject(ev[2], 2000) == WAIT_OBJECT_0) took = ms_since(t0);
        }
        ::WaitForSingleObject(pi.hProcess, 5000);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    for (HANDLE h : ev) ::CloseHandle(h);
    return took;
}

int bench(int runs) {
    PrivilegedSetup setup;
    setup.install_launcher(trusted_bin_dir() + L"\\kavri-taskmgr-launcher.exe");
    setup.install_window();
    setup.write_record("active", own_user_sid());
    LogWatch log;

    std::vector<double> road, direct, bare;
    for (int i = 0; i < runs; ++i) {
        const auto b0 = Clock::now();
        const auto child = run_limited(setup.launcher_path(), {L"--probe-child"});
        if (child.exit_code != 0) {
            std::printf("run %d of --probe-child failed (exit code %u)\n", i, child.exit_code);
            return 1;
        }
        bare.push_back(ms_since(b0));

        const auto t0 = Clock::now();
        const auto run = run_limited(setup.launcher_path(), {L"--task-manager"});
        // Read before the report is opened, so file access does not count. The exit code alone
        // proves little, because a fallback to the native Task Manager also returns 0; the
        // handshake has to be "done" too.
        const double took = ms_since(t0);
        if (run.exit_code != 0 || setup.received().fields["handshake"] != "done") {
            std::printf("run %d of the road failed (exit code %u)\n", i, run.exit_code);
            return 1;
        }
        road.push_back(took);
        const double d = direct_run(setup.window_path());
        if (d < 0) {
            std::printf("direct run %d of the stand-in failed\n", i);
            return 1;
        }
        direct.push_back(d);
    }
    // A fallback writes a log line although it exits with 0, so an unchanged log confirms that the
    // timed runs took the intended road.
    if (!log.new_lines().empty()) {
        std::printf("the road wrote log lines; it did not succeed every time\n");
        return 1;
    }
    // The breakdown subtracts medians. With r = 120, d = 80 and b = 25 the overhead is 40 ms, of
    // which 25 are process start and exit and 15 the rest. With few or noisy runs a difference can
    // come out negative.
    const double r = median(road), d = median(direct), b = median(bare);
    std::printf("runs: %d each\n", runs);
    std::printf("stand-in window started directly (start to \"done\"): median %.1f ms\n", d);
    std::printf("whole --task-manager road (launcher start to its exit): median %.1f ms\n", r);
    std::printf("launcher overhead: %.1f ms\n", r - d);
    std::printf("  of which the launcher's own process start and exit (--probe-child): median %.1f ms\n", b);
    std::printf("  and its checks, events and the start for the user: %.1f ms\n", r - d - b);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Unbuffered, so the lines printed so far are visible even if a later step hangs.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc >= 2 && std::wstring(argv[1]) == L"demo") return demo();
    if (argc >= 2 && std::wstring(argv[1]) == L"bench") {
        // Text that is not a number reads as 0 and is raised to 1, so median gets a sample:
        // "bench" makes 20 runs, "bench 5" makes 5 and "bench abc" makes 1.
        return bench(argc >= 3 ? std::max(1, _wtoi(argv[2])) : 20);
    }
    std::printf("usage: kavri-entry-stage demo | bench [runs]\n");
    return 87;
}
