// spawn_process starting a stand-in that reports its command line, folder, debugger, parent and
// environment.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <map>
#include <vector>

#include "core/win/guid.h"
#include "core/win/text.h"
#include "launcher/spawn.h"
#include "tests/support/files.h"
#include "tests/support/import_patch.h"
#include "tests/support/programs.h"
#include "tests/support/report.h"

using namespace kavri;
using launcher::spawn_process;

namespace {

constexpr DWORD kReporterExitCode = 0x5A;

std::wstring reporter() { return test::bin_path(L"kavri-spawn-reporter.exe"); }

class Spawn : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        report_ = std::wstring(temp) + L"kavri-spawn-" + win::widen(*win::fresh_guid_text()) + L".txt";
    }
    void TearDown() override { ::DeleteFileW(report_.c_str()); }

    // Waits for the started reporter and reads what it wrote.
    std::map<std::string, std::string> finish(win::UniqueHandle process) {
        EXPECT_EQ(::WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
        DWORD code = 0;
        ::GetExitCodeProcess(process.get(), &code);
        EXPECT_EQ(code, kReporterExitCode);
        return test::report_facts(test::read_file(report_));
    }

    std::string report_utf8() const { return win::narrow(report_); }

    std::wstring report_;
};

TEST_F(Spawn, QuotesEveryTokenAndRunsInTheSystemFolder) {
    const std::vector<std::string> args = {report_utf8(), "", "two words", "quote\"inside",
                                           "trailing\\", "back\\\\\"slash", "\xE4\xB8\xAD"};
    auto process = spawn_process(reporter(), args, {});
    ASSERT_TRUE(process.ok()) << process.error();
    auto facts = finish(std::move(process.value()));

    std::vector<std::wstring> wide;
    for (const auto& a : args) wide.push_back(win::widen(a));
    EXPECT_EQ(facts["cmdline"], win::narrow(test::command_line(reporter(), wide)));
    // Split back by Windows into exactly what was given.
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(win::widen(facts["cmdline"]).c_str(), &argc);
    ASSERT_EQ(argc, static_cast<int>(args.size()) + 1);
    EXPECT_EQ(std::wstring(argv[0]), reporter());
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(win::narrow(argv[i + 1]), args[i]);
    ::LocalFree(argv);

    EXPECT_EQ(facts["cwd"], win::narrow(test::system_folder()));
    EXPECT_EQ(facts["debugger"], "0");
    EXPECT_EQ(facts["parent"], std::to_string(::GetCurrentProcessId()));
}

TEST_F(Spawn, WithoutArgumentsTheCommandLineIsTheQuotedProgramAlone) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KAVRI_SPAWN_REPORT", report_.c_str()));
    auto process = spawn_process(reporter(), {}, {.debug = true});
    ::SetEnvironmentVariableW(L"KAVRI_SPAWN_REPORT", nullptr);
    ASSERT_TRUE(process.ok()) << process.error();
    auto facts = finish(std::move(process.value()));
    EXPECT_EQ(facts["cmdline"], "\"" + win::narrow(reporter()) + "\"");
}

TEST_F(Spawn, DebugStartIsDetachedAndResumed) {
    auto process = spawn_process(reporter(), {report_utf8()}, {.debug = true});
    ASSERT_TRUE(process.ok()) << process.error();
    auto facts = finish(std::move(process.value()));
    EXPECT_EQ(facts["debugger"], "0");  // no longer debugged when its first instruction ran
    EXPECT_EQ(facts["cwd"], win::narrow(test::system_folder()));
}

TEST_F(Spawn, EnvironmentIsInheritedGivenOrTheUsersFreshBlock) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KAVRI_SPAWN_MARK", L"inherited"));
    auto inherited = spawn_process(reporter(), {report_utf8()}, {});
    ASSERT_TRUE(inherited.ok()) << inherited.error();
    EXPECT_EQ(finish(std::move(inherited.value()))["mark"], "inherited");

    const std::wstring given(L"KAVRI_SPAWN_MARK=given\0\0", 24);
    auto explicit_block = spawn_process(reporter(), {report_utf8()}, {.environment = given.c_str()});
    ASSERT_TRUE(explicit_block.ok()) << explicit_block.error();
    auto given_facts = finish(std::move(explicit_block.value()));
    EXPECT_EQ(given_facts["mark"], "given");

    auto fresh = spawn_process(reporter(), {report_utf8()}, {.user_environment = true});
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    auto facts = finish(std::move(fresh.value()));
    EXPECT_EQ(facts["mark"], "(none)");
    EXPECT_NE(facts["systemroot"], "(none)");  // a real environment, not an empty one
    ::SetEnvironmentVariableW(L"KAVRI_SPAWN_MARK", nullptr);
}

TEST_F(Spawn, GivenParentBecomesTheParent) {
    auto sleeper = spawn_process(reporter(), {"--sleep"}, {});
    ASSERT_TRUE(sleeper.ok()) << sleeper.error();
    const DWORD sleeper_id = ::GetProcessId(sleeper->get());

    auto child = spawn_process(reporter(), {report_utf8()},
                               {.parent = sleeper->get(), .user_environment = true});
    ::TerminateProcess(sleeper->get(), 0);
    ASSERT_TRUE(child.ok()) << child.error();
    auto facts = finish(std::move(child.value()));
    EXPECT_EQ(facts["parent"], std::to_string(sleeper_id));
    EXPECT_EQ(facts["mark"], "(none)");
}

// What a start hands CreateProcessW and UpdateProcThreadAttribute, seen through this program's
// imports and passed on. An attribute list has no documented layout, so what it holds is what
// UpdateProcThreadAttribute was given for it.
struct AttributeUpdate {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    DWORD flags;
    DWORD_PTR attribute;
    HANDLE value;  // the handle the value points at, for a value of a handle's size
    SIZE_T size;
};
struct ProcessCreation {
    DWORD flags;
    DWORD cb;
    LPPROC_THREAD_ATTRIBUTE_LIST list;  // only where cb says the extended block is there
};
decltype(::UpdateProcThreadAttribute)* g_real_update = nullptr;
decltype(::CreateProcessW)* g_real_create = nullptr;
std::vector<AttributeUpdate> g_updates;
std::vector<ProcessCreation> g_creations;

BOOL WINAPI recording_update(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags, DWORD_PTR attribute, PVOID value,
                             SIZE_T size, PVOID previous, PSIZE_T return_size) {
    HANDLE handle = value != nullptr && size == sizeof(HANDLE) ? *static_cast<HANDLE*>(value) : nullptr;
    g_updates.push_back({list, flags, attribute, handle, size});
    return g_real_update(list, flags, attribute, value, size, previous, return_size);
}

BOOL WINAPI recording_create(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                             LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit, DWORD flags, LPVOID environment,
                             LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info) {
    ProcessCreation creation{flags, startup->cb, nullptr};
    if (startup->cb >= sizeof(STARTUPINFOEXW)) {
        creation.list = reinterpret_cast<STARTUPINFOEXW*>(startup)->lpAttributeList;
    }
    g_creations.push_back(creation);
    return g_real_create(application, command_line, process_attributes, thread_attributes, inherit, flags,
                         environment, directory, startup, info);
}

// Windows reads the attribute list only from an extended block announced by its flag and by
// cb = sizeof(STARTUPINFOEXW); Wine applies the parent whatever cb says, so the child alone
// cannot show it.
TEST_F(Spawn, ParentTravelsInTheExtendedStartupBlock) {
    auto sleeper = spawn_process(reporter(), {"--sleep"}, {});
    ASSERT_TRUE(sleeper.ok()) << sleeper.error();
    // Ended on every way out, a failed assertion too.
    const struct EndSleeper {
        HANDLE process;
        ~EndSleeper() { ::TerminateProcess(process, 0); }
    } end_sleeper{sleeper->get()};
    struct Case {
        const char* name;
        HANDLE parent;
    };
    const Case cases[] = {{"with a parent", sleeper->get()}, {"without a parent", nullptr}};
    for (const auto& c : cases) {
        g_updates.clear();
        g_creations.clear();
        Result<win::UniqueHandle, Message> child = err(Message{});
        {
            const test::ImportPatch update("kernel32.dll", "UpdateProcThreadAttribute",
                                           reinterpret_cast<void*>(&recording_update));
            const test::ImportPatch create("kernel32.dll", "CreateProcessW",
                                           reinterpret_cast<void*>(&recording_create));
            ASSERT_TRUE(update.active());
            ASSERT_TRUE(create.active());
            g_real_update = update.original<decltype(::UpdateProcThreadAttribute)>();
            g_real_create = create.original<decltype(::CreateProcessW)>();
            child = spawn_process(reporter(), {report_utf8()}, {.parent = c.parent, .user_environment = true});
        }
        ASSERT_TRUE(child.ok()) << c.name << ": " << child.error();
        finish(std::move(child.value()));
        ASSERT_EQ(g_creations.size(), 1u) << c.name;
        const ProcessCreation& creation = g_creations[0];
        if (c.parent) {
            EXPECT_NE(creation.flags & EXTENDED_STARTUPINFO_PRESENT, 0u) << c.name;
            EXPECT_EQ(creation.cb, sizeof(STARTUPINFOEXW)) << c.name;
            ASSERT_EQ(g_updates.size(), 1u) << c.name;
            const AttributeUpdate& update = g_updates[0];
            EXPECT_EQ(update.list, creation.list) << c.name << ": not the list that was filled";
            EXPECT_NE(update.list, nullptr) << c.name;
            EXPECT_EQ(update.flags, 0u) << c.name;
            EXPECT_EQ(update.attribute, static_cast<DWORD_PTR>(PROC_THREAD_ATTRIBUTE_PARENT_PROCESS)) << c.name;
            EXPECT_EQ(update.size, sizeof(HANDLE)) << c.name;
            EXPECT_EQ(update.value, c.parent) << c.name;
        } else {
            EXPECT_EQ(creation.flags & EXTENDED_STARTUPINFO_PRESENT, 0u) << c.name;
            EXPECT_EQ(creation.cb, sizeof(STARTUPINFOW)) << c.name;
            EXPECT_TRUE(g_updates.empty()) << c.name;
        }
    }
}

TEST_F(Spawn, FailedStartGivesTheTextOfTheFailedCall) {
    auto missing = spawn_process(test::bin_path(L"no-such-program.exe"), {"x"}, {});
    ASSERT_FALSE(missing.ok());
    const std::string& text = missing.error();
    ASSERT_GE(text.size(), 12u);
    EXPECT_EQ(text.substr(text.size() - 12), "(0x80070002)") << text;
}

TEST(NativeTaskManager, StartsAndDoesNotWait) {
    // Under Wine taskmgr.exe of the system folder is Wine's own; without a display it ends at once.
    auto opened = launcher::open_native_task_manager();
    EXPECT_TRUE(opened.ok()) << opened.error();
}

}  // namespace
