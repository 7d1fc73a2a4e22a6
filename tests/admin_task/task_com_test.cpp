// The account lookups and the Task Scheduler path as far as Wine carries them, and the run of a
// task through a registered task made here: Wine's RunEx is not implemented.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "launcher/admin_task.h"
#include "launcher/registered_task_run.h"
#include "tests/admin_standin/admin_files.h"
#include "tests/admin_task/registered_task.h"

namespace kavri::launcher {
namespace {

std::string own_name() {
    wchar_t buf[256];
    // The size is counted in wide characters, not bytes, and the name comes back terminated, which
    // the wstring built from it relies on.
    DWORD n = 256;
    ::GetUserNameW(buf, &n);
    return test::narrow_ascii(std::wstring(buf));
}

// Stands both in the registered task's XML and in the calls to run_admin_task, so the command of
// the task and the path the caller passes agree.
const std::wstring kCopy = L"C:\\nowhere\\kavri-admin-0123abcd-89ab-cdef-0123-456789abcdef.exe";

// The SID from the process token serves as an independent reference: the full lookup and the short
// form that gives just the SID must both agree with it.
TEST(AccountLookup, OwnUserNameIsAUserAccountWithTheTokensSid) {
    auto found = lookup_account(own_name());
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->use, kSidTypeUser);
    EXPECT_EQ(found->sid, test::own_user_sid());
    auto resolved = resolve_account_sid(own_name());
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(*resolved, test::own_user_sid());
}

TEST(AccountLookup, UnknownNameGivesTheLookupsCode) {
    // The fresh GUID in the name makes a clash with an existing account practically impossible.
    auto found = lookup_account("kavri-nobody-" + test::narrow_ascii(test::fresh_guid()));
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), 1332u);  // ERROR_NONE_MAPPED
}

// A fresh id means no task of that name exists, so the call ends with 2, ERROR_FILE_NOT_FOUND. The
// S_OK at the end is the proof of balance: a leftover initialisation would give S_FALSE for the
// same mode or RPC_E_CHANGED_MODE for another.
TEST(RunAdminTask, MissingTaskGivesFileNotFoundAndLeavesComAsItWas) {
    const std::string id = test::narrow_ascii(test::fresh_guid());
    auto result = run_admin_task(id, test::own_user_sid(), kCopy, "7b7d");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), 2u);
    // Its own initialisation was balanced: the thread is back outside COM.
    EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ::CoUninitialize();
}

// Asking for another mode on a thread already in an apartment fails with RPC_E_CHANGED_MODE, and
// such a failure must not be paired with CoUninitialize. S_FALSE at the end still counts as an
// initialisation, hence two CoUninitialize calls: one for it and one for the first line.
TEST(RunAdminTask, SingleThreadedApartmentIsToleratedAndKept) {
    ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    const std::string id = test::narrow_ascii(test::fresh_guid());
    auto result = run_admin_task(id, test::own_user_sid(), kCopy, "7b7d");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), 2u);
    // Still in the apartment this test entered: nothing uninitialised it.
    EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    ::CoUninitialize();
    ::CoUninitialize();
}

TEST(RunAdminTask, RegisteredTaskIsOpenedAndItsPropertiesRead) {
    const std::string id = test::narrow_ascii(test::fresh_guid());
    const test::RegisteredTask task(admin_task_name(id, test::own_user_sid()), test::own_user_sid(),
                                   kCopy);
    ASSERT_TRUE(task.registered());
    auto result = run_admin_task(id, test::own_user_sid(), kCopy, "7b7d");
    // Wine opens the task but cannot read its principal: the read's code comes back whole.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), 0x80004001u);  // E_NOTIMPL
}

#define KAVRI_NOT_IMPLEMENTED(...) \
    HRESULT STDMETHODCALLTYPE __VA_ARGS__ override { return E_NOTIMPL; }

// Counts its references; the unknown and dispatch parts every fake below shares.
template <class I>
class FakeDispatch : public I {
public:
    LONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    KAVRI_NOT_IMPLEMENTED(GetTypeInfoCount(UINT*))
    KAVRI_NOT_IMPLEMENTED(GetTypeInfo(UINT, LCID, ITypeInfo**))
    KAVRI_NOT_IMPLEMENTED(GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*))
    KAVRI_NOT_IMPLEMENTED(Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*))
};

class FakeRunningTask final : public FakeDispatch<IRunningTask> {
public:
    KAVRI_NOT_IMPLEMENTED(get_Name(BSTR*))
    KAVRI_NOT_IMPLEMENTED(get_InstanceGuid(BSTR*))
    KAVRI_NOT_IMPLEMENTED(get_Path(BSTR*))
    KAVRI_NOT_IMPLEMENTED(get_State(TASK_STATE*))
    KAVRI_NOT_IMPLEMENTED(get_CurrentAction(BSTR*))
    KAVRI_NOT_IMPLEMENTED(Stop())
    KAVRI_NOT_IMPLEMENTED(Refresh())
    KAVRI_NOT_IMPLEMENTED(get_EnginePID(DWORD*))
};

// What one RunEx call was given.
struct RunCall {
    VARTYPE type = VT_EMPTY;
    std::wstring parameter;  // the BSTR's units, by its own length
    LONG flags = 0;
    LONG session = 0;
    bool user_given = false;
};

// A registered task that can only be run: RunEx records its arguments and answers as told, with
// the running task below on success when `hands_back_running`.
class FakeRegisteredTask final : public FakeDispatch<IRegisteredTask> {
public:
    HRESULT answer = S_OK;
    bool hands_back_running = true;
    FakeRunningTask running;
    std::vector<RunCall> runs;

    HRESULT STDMETHODCALLTYPE RunEx(VARIANT params, LONG flags, LONG session, BSTR user,
                                    IRunningTask** task) override {
        RunCall call;
        call.type = params.vt;
        if (params.vt == VT_BSTR && params.bstrVal)
            call.parameter.assign(params.bstrVal, ::SysStringLen(params.bstrVal));
        call.flags = flags;
        call.session = session;
        call.user_given = user != nullptr;
        runs.push_back(call);
        *task = nullptr;
        if (SUCCEEDED(answer) && hands_back_running) {
            running.AddRef();
            *task = &running;
        }
        return answer;
    }
    KAVRI_NOT_IMPLEMENTED(get_Name(BSTR*))
    KAVRI_NOT_IMPLEMENTED(get_Path(BSTR*))
    KAVRI_NOT_IMPLEMENTED(get_State(TASK_STATE*))
    KAVRI_NOT_IMPLEMENTED(get_Enabled(VARIANT_BOOL*))
    KAVRI_NOT_IMPLEMENTED(put_Enabled(VARIANT_BOOL))
    KAVRI_NOT_IMPLEMENTED(Run(VARIANT, IRunningTask**))
    KAVRI_NOT_IMPLEMENTED(GetInstances(LONG, IRunningTaskCollection**))
    KAVRI_NOT_IMPLEMENTED(get_LastRunTime(DATE*))
    KAVRI_NOT_IMPLEMENTED(get_LastTaskResult(LONG*))
    KAVRI_NOT_IMPLEMENTED(get_NumberOfMissedRuns(LONG*))
    KAVRI_NOT_IMPLEMENTED(get_NextRunTime(DATE*))
    KAVRI_NOT_IMPLEMENTED(get_Definition(ITaskDefinition**))
    KAVRI_NOT_IMPLEMENTED(get_Xml(BSTR*))
    KAVRI_NOT_IMPLEMENTED(GetSecurityDescriptor(LONG, BSTR*))
    KAVRI_NOT_IMPLEMENTED(SetSecurityDescriptor(BSTR, LONG))
    KAVRI_NOT_IMPLEMENTED(Stop(LONG))
    KAVRI_NOT_IMPLEMENTED(GetRunTimes(const LPSYSTEMTIME, const LPSYSTEMTIME, DWORD*, LPSYSTEMTIME*))
};

#undef KAVRI_NOT_IMPLEMENTED

// Whatever RunEx answers, it is asked the same: the request alone as a BSTR of its own length,
// run in the given session (TASK_RUN_USE_SESSION_ID), as no other user. The running task it
// hands back is released at once.
TEST(RunRegisteredTask, RunsTheRequestInTheSessionAndTellsWhatRunExAnswered) {
    struct Case {
        const char* what;
        HRESULT answer;
        bool hands_back_running;
        bool ok;
        FailureCode code;
    };
    const Case cases[] = {
        {"started", S_OK, true, true, 0},
        {"refused by the system", E_ACCESSDENIED, false, false, 5},
        {"refused by the scheduler", static_cast<HRESULT>(0x80041326), false, false, 0x80041326},
        {"started but no instance", S_OK, false, false, 0},
    };
    // A request as the administrator start-up makes it: lower-case hexadecimal of a JSON text.
    const std::wstring request = L"7b227461736b5f6d616e61676572223a747275657d";
    for (const auto& c : cases) {
        FakeRegisteredTask task;
        task.answer = c.answer;
        task.hands_back_running = c.hands_back_running;
        auto result = run_registered_task(task, request, 7);
        ASSERT_EQ(result.ok(), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(result.error(), c.code) << c.what;
        }

        ASSERT_EQ(task.runs.size(), 1u) << c.what;
        const RunCall& run = task.runs[0];
        EXPECT_EQ(run.type, VT_BSTR) << c.what;
        EXPECT_EQ(run.parameter, request) << c.what;
        EXPECT_EQ(run.flags, 4) << c.what << ": TASK_RUN_USE_SESSION_ID";
        EXPECT_EQ(run.session, 7) << c.what;
        EXPECT_FALSE(run.user_given) << c.what;
        EXPECT_EQ(task.running.references, 1) << c.what << ": the running task is released at once";
        EXPECT_EQ(task.references, 1) << c.what;
    }
}

}  // namespace
}  // namespace kavri::launcher
