// Where the shipped programs take their system libraries from, and how a library or a function
// that cannot be had ends them: with 126 or 127, never with an exception that no one handles.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core/win/guid.h"
#include "core/win/text.h"
#include "tests/support/programs.h"
#include "tests/support/scratch_folder.h"

namespace kavri::test {
namespace {

constexpr uint32_t kModuleNotFound = 126;  // ERROR_MOD_NOT_FOUND
constexpr uint32_t kProcNotFound = 127;    // ERROR_PROC_NOT_FOUND
constexpr DWORD kTimeoutMs = 200000;       // above the recovery run's own 120 s wait

const std::wstring kUiName = L"kavri-taskmgr-ui-0123abcd-ABCD-ef01-2345-6789abcdef01.exe";
const std::wstring kOwner = L"S-1-5-21-1-2-3-1001";

struct ProgramRun {
    const char* name;
    std::wstring program;  // file name in bin/
    std::vector<std::wstring> args;
};
void PrintTo(const ProgramRun& r, std::ostream* os) { *os << r.name; }

// Each run's first call into a delay-loaded library is in shell32: SHGetKnownFolderPath for the
// privileged folder of the window probe, ShellExecuteExW of the recovery run. Both go on into
// advapi32, ole32 and user32 as well. Neither needs a display.
const ProgramRun kWindowProbe{"LauncherWindowProbe", L"kavri-taskmgr-launcher.exe",
                              {L"--probe-ui", kUiName, kOwner}};
const ProgramRun kRecoveryRun{"RecoveryRun", L"kavri-taskmgr-recover.exe", {}};
// The programs' start-up, then a delay-loaded function that version.dll lacks (see
// delay_probe.cpp); "--unrestricted" leaves the DLL search as Windows sets it.
const ProgramRun kUnrestrictedProbe{"UnrestrictedProbe", L"kavri-delay-probe.exe",
                                    {L"--unrestricted"}};

RunResult run(const std::wstring& exe, const std::vector<std::wstring>& args) {
    RunOptions options;
    options.timeout_ms = kTimeoutMs;
    return run_program(exe, args, options);
}

// A copy of a built program in a folder of its own, under a name of its own, so that library
// overrides reach this copy only: Wine reads them for a program from its per-program key (it
// takes WINEDLLOVERRIDES from the Unix environment that a process inherits, not from the
// environment block that CreateProcessW is given). A recovery run's elevated instance is the
// copy again.
class ProgramCopy {
public:
    explicit ProgramCopy(const std::wstring& program) {
        const std::wstring stem = program.substr(0, program.size() - 4);
        name_ = stem + L"-" + win::widen(win::fresh_guid_text().value()) + L".exe";
        key_ = L"Software\\Wine\\AppDefaults\\" + name_;
        copied_ = ::CopyFileW(bin_path(program).c_str(), path().c_str(), TRUE);
    }
    ~ProgramCopy() { ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    bool copied() const { return copied_; }
    std::wstring path() const { return folder_.child(name_); }

    // "native,builtin" prefers a library of that name beside the copy; "" disables the library.
    bool set_load_order(const std::wstring& library, const std::wstring& order) {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, (key_ + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        const LSTATUS set = ::RegSetValueExW(
            key, library.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order.c_str()),
            static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
        return set == ERROR_SUCCESS;
    }

    // The marking library beside the copy as <library>.dll, preferred to the system's.
    bool plant(const std::wstring& library) {
        return ::CopyFileW(bin_path(L"kavri-mark.dll").c_str(),
                           folder_.child(library + L".dll").c_str(), TRUE) &&
               set_load_order(library, L"native,builtin");
    }

    // The planted libraries that were loaded, as "<library>.dll.loaded".
    std::vector<std::wstring> marks() const {
        std::vector<std::wstring> marks;
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW(folder_.child(L"*.loaded").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return marks;
        do {
            marks.emplace_back(data.cFileName);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
        return marks;
    }

private:
    ScratchFolder folder_;
    std::wstring name_;
    std::wstring key_;
    bool copied_ = false;
};

class MissingLibrary : public ::testing::TestWithParam<ProgramRun> {};

// 126 is none of these modes' own codes. Without the hook the delay-load helper's exception
// would go unhandled: Wine's debugger then ends the process with another code, or keeps it
// waiting until the time-out.
TEST_P(MissingLibrary, EndsTheProgramWith126) {
    ProgramCopy copy(GetParam().program);
    ASSERT_TRUE(copy.copied());
    ASSERT_TRUE(copy.set_load_order(L"shell32", L""));
    const auto r = run(copy.path(), GetParam().args);
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, kModuleNotFound);
}

INSTANTIATE_TEST_SUITE_P(Programs, MissingLibrary, ::testing::Values(kWindowProbe, kRecoveryRun),
                         [](const auto& info) { return std::string(info.param.name); });

// No system library of Wine's lacks a function that the shipped programs call, so a program of
// the test tree, started as they are, calls one that version.dll does not have.
TEST(MissingFunction, EndsTheProgramWith127) {
    const auto r = run(bin_path(L"kavri-delay-probe.exe"), {});
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, kProcNotFound);
}

// Windows refusing the narrowed search order (the probe's own import of SetDefaultDllDirectories
// answers FALSE with an error) ends the start-up with 126: the probe goes on to no code of its own
// after the call, which would end it with another code, nor to its delay-load (127).
TEST(RefusedSearchOrder, EndsTheProgramWith126BeforeItGoesOn) {
    const auto r = run(bin_path(L"kavri-delay-probe.exe"), {L"--refused-search"});
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, kModuleNotFound);
}

// The names of the delay-loaded libraries, as the build lists them, but ole32: Wine's own
// shell32 delay-loads it, and Wine 8 takes that load from the program's folder even after the
// search was narrowed, so a planted ole32 is loaded by Wine whatever the programs do. (The system
// libraries of Windows load theirs from the system folder.)
std::vector<std::wstring> planted_names() {
    std::vector<std::wstring> names;
    const std::wstring list = KAVRI_DELAY_LOADED;
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(L',', start);
        if (comma == std::wstring::npos) comma = list.size();
        std::wstring name = list.substr(start, comma - start);
        if (name != L"ole32") names.push_back(std::move(name));
        start = comma + 1;
    }
    return names;
}

std::string narrow(const std::vector<std::wstring>& names) {
    std::string s;
    for (const auto& n : names) s += " " + std::string(n.begin(), n.end());
    return s.empty() ? " (none)" : s;
}

struct PlantedCase {
    ProgramRun run;
    std::vector<std::wstring> marks;  // planted libraries that the run loads
};
void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.run.name; }

class PlantedLibraries : public ::testing::TestWithParam<PlantedCase> {};

// The marking library beside the copy under the names of the libraries that the programs
// delay-load, each preferred to the system's. The copy ends as the program itself does from its
// own folder, and loads none of them. The unrestricted probe shows that a planted library is
// loaded where the search is left as it was.
TEST_P(PlantedLibraries, BesideACopyOfTheProgramAreNotLoaded) {
    const PlantedCase& c = GetParam();
    ProgramCopy copy(c.run.program);
    ASSERT_TRUE(copy.copied());
    for (const auto& library : planted_names()) ASSERT_TRUE(copy.plant(library)) << narrow({library});

    const auto reference = run(bin_path(c.run.program), c.run.args);
    ASSERT_TRUE(reference.started) << reference.start_error;
    const auto r = run(copy.path(), c.run.args);
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, reference.exit_code);
    EXPECT_EQ(copy.marks(), c.marks) << narrow(copy.marks());
}

INSTANTIATE_TEST_SUITE_P(Programs, PlantedLibraries,
                         ::testing::Values(PlantedCase{kWindowProbe, {}},
                                           PlantedCase{kRecoveryRun, {}},
                                           PlantedCase{kUnrestrictedProbe, {L"version.dll.loaded"}}),
                         [](const auto& info) { return std::string(info.param.run.name); });

}  // namespace
}  // namespace kavri::test
