// The roads on which even the native Task Manager cannot start, run as the shipped launcher with
// the limited half of the split token (whose log lines are written directly). In this program's
// processes Wine refuses taskmgr.exe (see with-trace-file.sh), and Wine's relay trace shows the
// launcher's one start of it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/diagnostics/error_text.h"
#include "core/win/text.h"
#include "tests/entry/entry_support.h"
#include "tests/support/alerts.h"
#include "tests/support/programs.h"
#include "tests/support/trace.h"

using namespace kavri;

namespace {

constexpr uint32_t kNativeFailed = 1;
constexpr uint64_t kNativeStartFlags = 0x08000006;  // no window, debug only this process, suspended

struct Line {
    std::string event;
    std::optional<std::string> detail;  // nullopt: any (it depends on the privileged folder)
};

std::string shown(const std::vector<std::wstring>& args) {
    std::string s;
    for (const auto& a : args) s += " " + win::narrow(a);
    return s;
}

struct Road {
    std::vector<std::wstring> args;
    std::vector<Line> lines;
};

void run_road(const Road& road, const std::wstring& taskmgr) {
    test::LogWatch log;
    test::TraceWatch trace;
    test::RunOptions options;
    options.env = {L"WINEDEBUG=+relay"};
    const test::AlertRun r = test::run_with_alerts(test::bin_path(L"kavri-taskmgr-launcher.exe"), road.args,
                                                   options, test::TokenKind::Limited);
    ASSERT_TRUE(r.run.started) << "start error " << r.run.start_error;
    ASSERT_FALSE(r.run.timed_out);
    EXPECT_EQ(r.run.exit_code, kNativeFailed);
    // What Wine answers for the refused taskmgr.exe.
    EXPECT_EQ(r.alerts, std::vector<std::string>{windows_error_text(ERROR_MOD_NOT_FOUND)});

    const std::vector<std::string> added = log.new_lines();
    EXPECT_EQ(added.size(), road.lines.size());
    for (size_t i = 0; i < std::min(added.size(), road.lines.size()); ++i) {
        const std::string line = test::without_stamp(added[i]);
        const std::string event = road.lines[i].event + ": ";
        EXPECT_EQ(line.substr(0, event.size()), event) << added[i];
        if (road.lines[i].detail) {
            EXPECT_EQ(line.substr(std::min(event.size(), line.size())), *road.lines[i].detail) << added[i];
        }
    }

    // One start, not retried: taskmgr.exe of the system folder, its quoted path as the whole
    // command line, under the debug flag and suspended, the launcher's environment, the system
    // folder as its current directory.
    std::vector<std::vector<test::RelayArgument>> starts;
    for (auto& call : test::relay_calls_of_function(trace.new_text(), "KERNEL32.CreateProcessW")) {
        if (call.args.size() == 10 && call.args[0].text == win::narrow(taskmgr)) {
            starts.push_back(std::move(call.args));
        }
    }
    ASSERT_EQ(starts.size(), 1u);
    const auto& start = starts[0];
    EXPECT_EQ(start[1].text, "\"" + win::narrow(taskmgr) + "\"");
    EXPECT_FALSE(start[1].shortened);
    EXPECT_EQ(start[5].value, kNativeStartFlags) << std::hex << start[5].value;
    EXPECT_EQ(start[6].value, 0u);
    EXPECT_EQ(start[7].text, win::narrow(test::system_folder()));
}

TEST(NativeStartFails, OneAlertWithTheStartsErrorTheRoadsLogLinesAndExitCode1) {
    ASSERT_FALSE(test::trace_file().empty()) << "runs under with-trace-file.sh";
    const std::wstring taskmgr = test::system_folder() + L"\\taskmgr.exe";
    const std::vector<Road> roads = {
        {{L"--native"}, {}},
        // What Windows appends behind the IFEO value reaches neither the native start nor the log.
        {{L"--task-manager", taskmgr, L"/7"},
         {{"Kavri launch failed; opening Windows Task Manager", std::nullopt},
          {"Windows Task Manager launch failed", "os error 126"}}},
    };
    test::RelayInclude relay(L"KERNEL32.CreateProcessW");
    for (const auto& road : roads) {
        SCOPED_TRACE(shown(road.args));
        run_road(road, taskmgr);
    }
}

}  // namespace
