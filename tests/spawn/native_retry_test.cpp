// The native Task Manager's start when Windows asks for elevation: the environment of the retry,
// when it is made and which text a failure gives, and a retried start run for real. Wine never
// refuses a start with ERROR_ELEVATION_REQUIRED, so the refusal is given by a scripted first start.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/win/guid.h"
#include "core/win/text.h"
#include "launcher/invoker_environment.h"
#include "launcher/native_task_manager.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/report.h"

using namespace kavri;
using launcher::SpawnFailure;

namespace {

std::wstring block_of(const std::vector<std::wstring>& entries) {
    std::wstring block;
    for (const auto& e : entries) {
        block += e;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// The entries of a block; a block without its final NUL gives a marker entry, so it never matches.
std::vector<std::wstring> entries_of(std::wstring_view block) {
    std::vector<std::wstring> entries;
    size_t pos = 0;
    while (pos < block.size() && block[pos] != L'\0') {
        const size_t end = block.find(L'\0', pos);
        if (end == std::wstring_view::npos) return {L"(not terminated)"};
        entries.emplace_back(block.substr(pos, end - pos));
        pos = end + 1;
    }
    if (pos + 1 != block.size()) entries.emplace_back(L"(not one final NUL)");
    return entries;
}

std::string shown(const std::vector<std::wstring>& entries) {
    std::string s;
    for (const auto& e : entries) s += " [" + win::narrow(e) + "]";
    return s;
}

TEST(InvokerEnvironment, AddsRunAsInvokerAndKeepsEverythingElse) {
    struct Case {
        std::vector<std::wstring> in;
        std::vector<std::wstring> out;
    };
    const std::vector<Case> cases = {
        {{}, {L"__COMPAT_LAYER=RunAsInvoker"}},
        {{L"=C:=C:\\work", L"A=1", L"windir=C:\\windows"},
         {L"=C:=C:\\work", L"A=1", L"windir=C:\\windows", L"__COMPAT_LAYER=RunAsInvoker"}},
        // Layers of other kinds stay, in their order, modifiers too.
        {{L"A=1", L"__COMPAT_LAYER=HighDpiAware Win7RTM", L"Z=2"},
         {L"A=1", L"Z=2", L"__COMPAT_LAYER=HighDpiAware Win7RTM RunAsInvoker"}},
        {{L"__COMPAT_LAYER=~ DisableThemes"}, {L"__COMPAT_LAYER=~ DisableThemes RunAsInvoker"}},
        // Names and layers in any letter case; the run levels that ask for more go, and the
        // layer stands once.
        {{L"__compat_layer=RunAsAdmin"}, {L"__COMPAT_LAYER=RunAsInvoker"}},
        {{L"__COMPAT_LAYER=runashighest  HighDpiAware RUNASINVOKER"},
         {L"__COMPAT_LAYER=HighDpiAware RunAsInvoker"}},
        {{L"__COMPAT_LAYER=RunAsInvoker"}, {L"__COMPAT_LAYER=RunAsInvoker"}},
        {{L"__COMPAT_LAYER="}, {L"__COMPAT_LAYER=RunAsInvoker"}},
        // Other variables whose names only look alike.
        {{L"__COMPAT_LAYER_X=RunAsAdmin", L"X__COMPAT_LAYER=RunAsAdmin"},
         {L"__COMPAT_LAYER_X=RunAsAdmin", L"X__COMPAT_LAYER=RunAsAdmin", L"__COMPAT_LAYER=RunAsInvoker"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entries_of(launcher::with_run_as_invoker(block_of(c.in))), c.out) << shown(c.in);
    }
}

// A start that answers from a script and records the environment of every call.
struct ScriptedStart {
    std::vector<std::optional<SpawnFailure>> answers;  // nullopt: the start succeeds
    std::vector<std::optional<std::wstring>> environments;

    launcher::NativeStart start() {
        return [this](const wchar_t* environment) -> Result<void, SpawnFailure> {
            std::optional<std::wstring> block;
            if (environment) {
                const wchar_t* p = environment;
                while (*p) p += wcslen(p) + 1;
                block.emplace(environment, static_cast<size_t>(p - environment) + 1);
            }
            environments.push_back(block);
            const size_t i = environments.size() - 1;
            if (i < answers.size() && answers[i]) return err(*answers[i]);
            return {};
        };
    }
};

std::vector<std::wstring> sorted(std::vector<std::wstring> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::wstring> own_entries() {
    wchar_t* strings = ::GetEnvironmentStringsW();
    std::vector<std::wstring> entries;
    for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) entries.emplace_back(p);
    ::FreeEnvironmentStringsW(strings);
    return entries;
}

TEST(NativeRetry, OnlyARefusalForElevationIsRetriedAndAFailureKeepsTheFirstText) {
    const SpawnFailure elevation{"needs elevation", launcher::kElevationRequired};
    const SpawnFailure denied{"denied", ERROR_ACCESS_DENIED};
    const SpawnFailure detach{"detach failed", 0};
    struct Case {
        const char* name;
        std::vector<std::optional<SpawnFailure>> answers;
        size_t starts;
        std::optional<std::string> error;  // nullopt: opened
    };
    const std::vector<Case> cases = {
        {"opened at once", {std::nullopt}, 1, std::nullopt},
        {"refused for elevation, then opened", {elevation, std::nullopt}, 2, std::nullopt},
        {"refused for elevation twice", {elevation, SpawnFailure{"again", launcher::kElevationRequired}}, 2,
         "needs elevation"},
        {"refused for elevation, then denied", {elevation, denied}, 2, "needs elevation"},
        {"denied", {denied}, 1, "denied"},
        {"started but not detached", {detach}, 1, "detach failed"},
        {"not found", {SpawnFailure{"not found", ERROR_FILE_NOT_FOUND}}, 1, "not found"},
    };

    ASSERT_TRUE(::SetEnvironmentVariableW(L"KAVRI_RETRY_MARK", L"launcher's own"));
    ::SetEnvironmentVariableW(L"__COMPAT_LAYER", nullptr);
    std::vector<std::wstring> expected_retry = own_entries();
    expected_retry.push_back(L"__COMPAT_LAYER=RunAsInvoker");
    for (const auto& c : cases) {
        ScriptedStart script{c.answers, {}};
        auto opened = launcher::start_allowing_invoker_retry(script.start());
        EXPECT_EQ(opened.ok(), !c.error.has_value()) << c.name;
        if (c.error && !opened.ok()) {
            EXPECT_EQ(opened.error(), *c.error) << c.name;
        }
        EXPECT_EQ(script.environments.size(), c.starts) << c.name;
        if (script.environments.size() != c.starts) continue;
        // The first start inherits the launcher's environment, as it always did.
        EXPECT_FALSE(script.environments[0].has_value()) << c.name;
        if (c.starts == 2) {
            ASSERT_TRUE(script.environments[1].has_value()) << c.name;
            EXPECT_EQ(sorted(entries_of(*script.environments[1])), sorted(expected_retry)) << c.name;
        }
    }
    ::SetEnvironmentVariableW(L"KAVRI_RETRY_MARK", nullptr);
}

// A start that Windows really refuses hands CreateProcessW's own code to the retry's decision, so
// the decision can tell a refusal for elevation from any other: these are started once, and the
// failure is the text of that code.
TEST(NativeRetry, ARealRefusedStartCarriesTheCodeOfCreateProcess) {
    struct Case {
        const char* name;
        std::wstring path;
        DWORD code;
        std::string hresult;
    };
    const std::vector<Case> cases = {
        {"missing program", test::bin_path(L"no-such-program.exe"), ERROR_FILE_NOT_FOUND, "(0x80070002)"},
        {"missing folder", test::bin_path(L"no-such-folder\\taskmgr.exe"), ERROR_PATH_NOT_FOUND, "(0x80070003)"},
    };
    for (const auto& c : cases) {
        std::vector<DWORD> codes;  // of each start, as the decision sees it
        auto opened = launcher::start_allowing_invoker_retry([&](const wchar_t* environment) {
            auto started = launcher::start_detached(c.path, environment);
            if (!started) codes.push_back(started.error().create_process_error);
            return started;
        });
        EXPECT_EQ(codes, std::vector<DWORD>{c.code}) << c.name;
        ASSERT_FALSE(opened.ok()) << c.name;
        const std::string& text = opened.error();
        EXPECT_TRUE(text.size() > c.hresult.size() && text.ends_with(c.hresult)) << c.name << ": " << text;
    }
}

// The reporter writes its whole report through one handle that shares nothing, so a report that
// can be opened and holds its last line is complete.
std::string wait_for_report(const std::wstring& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string report = test::read_file(path);
        if (report.find("systemroot=") != std::string::npos) return report;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// The retry as the launcher makes it, of a stand-in that reports what it was started with.
TEST(NativeRetry, RetriedStartRunsWithTheLayerAndTheLaunchersEnvironment) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring report = std::wstring(temp) + L"kavri-retry-" + win::widen(*win::fresh_guid_text()) + L".txt";
    const std::wstring reporter = test::bin_path(L"kavri-spawn-reporter.exe");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KAVRI_SPAWN_REPORT", report.c_str()));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KAVRI_SPAWN_MARK", L"launcher's own"));
    ::SetEnvironmentVariableW(L"__COMPAT_LAYER", L"HighDpiAware");

    size_t starts = 0;
    auto opened = launcher::start_allowing_invoker_retry([&](const wchar_t* environment) {
        if (starts++ == 0) return Result<void, SpawnFailure>(err(SpawnFailure{"refused", launcher::kElevationRequired}));
        return launcher::start_detached(reporter, environment);
    });
    ::SetEnvironmentVariableW(L"KAVRI_SPAWN_REPORT", nullptr);
    ::SetEnvironmentVariableW(L"KAVRI_SPAWN_MARK", nullptr);
    ::SetEnvironmentVariableW(L"__COMPAT_LAYER", nullptr);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(starts, 2u);

    auto facts = test::report_facts(wait_for_report(report));
    ::DeleteFileW(report.c_str());
    EXPECT_EQ(facts["compat"], "HighDpiAware RunAsInvoker");
    EXPECT_EQ(facts["mark"], "launcher's own");
    // Otherwise the same start as the first: the quoted path alone, detached, in the system folder.
    EXPECT_EQ(facts["cmdline"], "\"" + win::narrow(reporter) + "\"");
    EXPECT_EQ(facts["debugger"], "0");
    EXPECT_EQ(facts["cwd"], win::narrow(test::system_folder()));
}

}  // namespace
