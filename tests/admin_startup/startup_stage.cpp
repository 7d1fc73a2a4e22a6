// The administrator start-up staged for the demonstration: a per-user runtime folder with the
// stand-in as the administrator copy, and the roads of "--kavri-launch" that Wine can run, each
// through the test build of the launcher on the limited token.
//   kavri-admin-stage demo
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/win/text.h"
#include "core/win/unique.h"
#include "launcher/admin_task.h"
#include "service/admin/image.h"
#include "tests/admin_startup/startup_layout.h"
#include "tests/admin_task/registered_task.h"

using namespace kavri;
using namespace kavri::test;

namespace {

constexpr char kLaunchId[] = "demo";
const wchar_t* const kRecords[] = {L".args", L".token", L".run.args", L".run.security"};

std::string version_text(const std::wstring& path) {
    const auto v = admin::file_version(path);
    if (!v) return "no version";
    return "file version " + std::to_string(v->major) + "." + std::to_string(v->minor) + "." +
           std::to_string(v->patch);
}

std::string elevation_text(const std::wstring& program) {
    const Lines token = wait_record(program, L".token", 5000);
    if (token.empty()) return "token not reported";
    if (token[0] == "elevation_type=3") return "its token: limited, not elevated";
    if (token[0] == "elevation_type=2") return "its token: full, elevated";
    return token[0];
}

// A started stand-in ends right after it wrote its record; its file is replaced or removed only
// once it has.
void wait_until_ended(const std::wstring& file_name) {
    win::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = ::Process32FirstW(snapshot.get(), &entry); ok;
         ok = ::Process32NextW(snapshot.get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, file_name.c_str()) != 0) continue;
        win::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (process) ::WaitForSingleObject(process.get(), 10000);
    }
}

class Stage {
public:
    Stage() : layout_(kLaunchId) {}

    bool set_up() {
        source_ = layout_.place_source(L"0.4.1.0");
        return !source_.empty() && layout_.place_copy(L"0.4.1.0") && layout_.write_launch(source_);
    }

    void show_layout() const {
        std::printf("per-user runtime folder: %s\n", win::narrow(layout_.rt.user_folder()).c_str());
        std::printf("  %s  the copy (the stand-in, %s)\n", win::narrow(layout_.image).c_str(),
                    version_text(layout_.copy()).c_str());
        std::printf("  launch.json  %s\n", read_file(layout_.rt / L"launch.json").c_str());
        std::printf("the copy's source: %s  (the stand-in, %s)\n", win::narrow(source_).c_str(),
                    version_text(source_).c_str());
        std::printf("every run: bin\\trusted\\kavri-taskmgr-launcher.exe (the test build, which "
                    "trusts\nthis prefix's user), started on the limited token\n");
    }

    void no_grant() {
        heading("no grant.json: the copy starts once, with standard rights");
        run({L"--hidden", L"--updated"});
    }

    void granted_outdated_copy() {
        replace_copy(L"0.3.9.0");
        write_file(layout_.rt / L"grant.json", read_file(layout_.rt / L"launch.json"));
        heading("grant.json and an outdated copy: not run elevated, its source starts instead");
        std::printf("  grant.json  the same record as launch.json; the copy now has %s\n",
                    version_text(layout_.copy()).c_str());
        run({});
    }

    void failed_hand_over() {
        replace_copy(L"0.4.1.0");
        const std::string sid = layout_.rt.sid();
        const std::wstring task_name = launcher::admin_task_name(kLaunchId, sid);
        const RegisteredTask task(task_name, sid, layout_.copy());
        heading("grant.json and a current copy: the hand-over, which Wine cannot complete");
        std::printf("  the copy has %s again; scheduled task %s %s\n",
                    version_text(layout_.copy()).c_str(), win::narrow(task_name).c_str(),
                    task.registered() ? "registered for it" : "(could not be registered)");
        // The launcher drops the task's failure; the same call here shows it.
        const auto ran = launcher::run_admin_task(kLaunchId, sid, layout_.copy(), "7b7d");
        if (ran) {
            std::printf("  Wine's Task Scheduler ran the task\n");
        } else if (ran.error() == 0x80004001u) {  // E_NOTIMPL
            std::printf("  Wine's Task Scheduler opens the task but cannot read or run it "
                        "(0x80004001)\n");
        } else {
            std::printf("  the task's check or run fails with 0x%08x\n",
                        static_cast<unsigned>(ran.error()));
        }
        run({L"--updated"});
    }

    void malformed_launch_record() {
        const std::string whole = read_file(layout_.rt / L"launch.json");
        const std::string cut = whole.substr(0, whole.find(",\"source\"") + 1);
        write_file(layout_.rt / L"launch.json", cut);
        heading("a malformed launch.json (cut short) is refused");
        std::printf("  launch.json  %s\n", cut.c_str());
        run({});
    }

private:
    static void heading(const char* text) { std::printf("\n--- %s\n", text); }

    // Each run starts from no record of an earlier start.
    void forget_starts() const {
        for (const wchar_t* suffix : kRecords) {
            ::DeleteFileW((layout_.copy() + suffix).c_str());
            ::DeleteFileW((source_ + suffix).c_str());
        }
    }

    void replace_copy(const std::wstring& build) const {
        wait_until_ended(layout_.image);
        if (!layout_.place_copy(build)) std::printf("(the copy could not be replaced)\n");
    }

    void run(const std::vector<std::wstring>& options) {
        forget_starts();
        std::vector<std::wstring> args{win::widen(kLaunchId)};
        args.insert(args.end(), options.begin(), options.end());
        std::printf("> kavri-taskmgr-launcher --kavri-launch");
        for (const auto& a : args) std::printf(" %s", win::narrow(a).c_str());
        std::printf("\n");
        const RunResult r = run_trusted_launch(args);
        if (!r.started) {
            std::printf("  not started: error %lu\n", r.start_error);
            return;
        }
        std::printf("  exit code %u\n", r.exit_code);
        show_started(r.exit_code == 0);
        wait_until_ended(layout_.image);
        wait_until_ended(L"kavri.exe");
    }

    // What the run started, read from the stand-ins' records. A run that succeeded started
    // something; one that failed has started nothing by the time it ended.
    void show_started(bool expect_start) const {
        struct Candidate {
            std::wstring program;
            const wchar_t* suffix;
            const char* name;
        };
        const Candidate candidates[] = {
            {layout_.copy(), L".args", "the copy"},
            {source_, L".args", "the source"},
            {layout_.copy(), L".run.args", "the copy, elevated through the task"},
        };
        auto any = [&] {
            for (const auto& c : candidates) {
                if (has_record(c.program, c.suffix)) return true;
            }
            return false;
        };
        for (DWORD waited = 0; expect_start && !any() && waited < 60000; waited += 50) ::Sleep(50);
        bool started = false;
        for (const auto& c : candidates) {
            if (!has_record(c.program, c.suffix)) continue;
            started = true;
            std::printf("  started: %s", c.name);
            for (const auto& a : wait_record(c.program, c.suffix)) std::printf(" %s", a.c_str());
            if (std::wstring(c.suffix) == L".args") {
                std::printf("   (%s)", elevation_text(c.program).c_str());
            }
            std::printf("\n");
        }
        if (!started) std::printf("  started: nothing\n");
    }

    StartupLayout layout_;
    std::wstring source_;
};

int demo() {
    Stage stage;
    if (!stage.set_up()) {
        std::printf("the runtime folder could not be laid out\n");
        return 1;
    }
    stage.show_layout();
    stage.no_grant();
    stage.granted_outdated_copy();
    stage.failed_hand_over();
    stage.malformed_launch_record();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc >= 2 && std::wstring(argv[1]) == L"demo") return demo();
    std::printf("usage: kavri-admin-stage demo\n");
    return 87;
}
