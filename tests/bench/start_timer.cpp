// Times process starts from inside Wine, so the cost of starting wine itself stays out of the
// figures, and prints full exit codes for the demonstration.
//   kavri-start-timer bench COUNT LAUNCHER BARE   alternates LAUNCHER --probe-child and BARE
//   kavri-start-timer run EXE [ARGS...]           runs EXE once and prints its exit code
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/programs.h"

namespace {

struct Timed {
    bool ok = false;
    double ms = 0;
    DWORD exit_code = 0;
};

Timed start_and_wait(const std::wstring& exe, const std::vector<std::wstring>& args) {
    Timed t;
    std::wstring cmd = kavri::test::command_line(exe, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    LARGE_INTEGER freq, begin, end;
    ::QueryPerformanceFrequency(&freq);
    ::QueryPerformanceCounter(&begin);
    if (!::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi)) {
        std::fprintf(stderr, "cannot start %ls: error %lu\n", exe.c_str(), ::GetLastError());
        return t;
    }
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    ::QueryPerformanceCounter(&end);
    ::GetExitCodeProcess(pi.hProcess, &t.exit_code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    t.ok = true;
    t.ms = double(end.QuadPart - begin.QuadPart) * 1000.0 / double(freq.QuadPart);
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int bench(int count, const std::wstring& launcher, const std::wstring& bare) {
    // A few unmeasured rounds first: the first starts load the program files into the cache.
    for (int i = 0; i < 5; ++i) {
        start_and_wait(launcher, {L"--probe-child"});
        start_and_wait(bare, {});
    }
    std::vector<double> launcher_ms, bare_ms, ratios;
    for (int i = 0; i < count; ++i) {
        // Alternate which one goes first, so a drift of the machine hits both alike.
        Timed a, b;
        if (i % 2 == 0) {
            a = start_and_wait(launcher, {L"--probe-child"});
            b = start_and_wait(bare, {});
        } else {
            b = start_and_wait(bare, {});
            a = start_and_wait(launcher, {L"--probe-child"});
        }
        if (!a.ok || !b.ok) return 2;
        if (a.exit_code != 0 || b.exit_code != 0) {
            std::fprintf(stderr, "unexpected exit codes: launcher %lu, bare %lu\n", a.exit_code,
                         b.exit_code);
            return 2;
        }
        launcher_ms.push_back(a.ms);
        bare_ms.push_back(b.ms);
        ratios.push_back(a.ms / b.ms);
    }
    std::printf("starts of each: %d (alternating)\n", count);
    std::printf("median start to end, launcher --probe-child: %.2f ms\n", median(launcher_ms));
    std::printf("median start to end, bare program:          %.2f ms\n", median(bare_ms));
    std::printf("median ratio launcher / bare: %.3f\n", median(ratios));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 5 && std::wstring(argv[1]) == L"bench") {
        return bench(std::max(1, _wtoi(argv[2])), argv[3], argv[4]);
    }
    if (argc >= 3 && std::wstring(argv[1]) == L"run") {
        std::vector<std::wstring> args(argv + 3, argv + argc);
        Timed t = start_and_wait(argv[2], args);
        if (!t.ok) return 2;
        std::printf("exit code %lu\n", t.exit_code);
        return 0;
    }
    std::fprintf(stderr, "usage: kavri-start-timer bench COUNT LAUNCHER BARE | run EXE [ARGS...]\n");
    return 87;
}
