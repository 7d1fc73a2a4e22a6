// How the recovery program starts its elevated instance, as Wine's shell reports the call: the
// "runas" verb, the mask that keeps the process handle and waits for the start, no owner window,
// the quoted "--restore", the system folder and the show state that the instance's box takes.
#include <gtest/gtest.h>

#include <sstream>

#include "core/win/text.h"
#include "tests/restore/recover_fixture.h"
#include "tests/support/trace.h"

namespace kavri::test {
namespace {

// A text as Wine's debug trace writes a UTF-16 string (ASCII only here).
std::string traced(const std::wstring& text) {
    std::string out = "L\"";
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') out += '\\';
        out += static_cast<char>(c);
    }
    return out + "\"";
}

// The lines of the shell's trace of each ShellExecuteEx call.
std::vector<std::string> shell_execute_lines(const std::string& trace) {
    std::istringstream text(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        auto at = line.find("trace:exec:SHELL_execute mask=");
        if (at != std::string::npos) lines.push_back(line.substr(at + 11));
    }
    return lines;
}

// The value of each "name=" of the line, in the order given; empty when one is missing.
std::vector<std::string> fields(const std::string& line, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        size_t start = line.find(names[i] + "=", pos);
        if (start == std::string::npos) return {};
        start += names[i].size() + 1;
        size_t end = i + 1 < names.size() ? line.find(" " + names[i + 1] + "=", start)
                                          : line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        out.push_back(line.substr(start, end - start));
        pos = end;
    }
    return out;
}

TEST(ElevatedStart, RunsAsAdministratorShownNormallyFromTheSystemFolder) {
    ASSERT_FALSE(trace_file().empty()) << "run through with-trace-file.sh";
    const TraceWatch trace;
    RunOptions options;
    options.timeout_ms = 240000;
    options.env = {L"WINEDEBUG=-all,+exec"};
    // Without arguments: the shipped instance it starts refuses the test prefix's folders and
    // changes nothing; only the first instance calls the shell. Without a display their boxes
    // return at once, and no other test's box is read or closed here.
    auto r = run_program(shipped_recover(), {}, options);
    ASSERT_TRUE(r.started) << r.start_error;
    ASSERT_FALSE(r.timed_out);

    auto lines = shell_execute_lines(trace.new_text());
    ASSERT_EQ(lines.size(), 1u);
    auto got = fields(lines[0], {"mask", "hwnd", "verb", "file", "parm", "dir", "show"});
    ASSERT_EQ(got.size(), 7u) << lines[0];

    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    // SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC; SW_SHOWNORMAL.
    EXPECT_EQ(got[0], "0x00000140") << lines[0];
    EXPECT_EQ(got[1], "0000000000000000") << lines[0];
    EXPECT_EQ(got[2], "L\"runas\"") << lines[0];
    EXPECT_EQ(got[3], traced(shipped_recover())) << lines[0];
    EXPECT_EQ(got[4], "L\"\\\"--restore\\\"\"") << lines[0];
    EXPECT_EQ(got[5], traced(system)) << lines[0];
    EXPECT_EQ(got[6], "0x00000001") << lines[0];
}

}  // namespace
}  // namespace kavri::test
