// The account lookups and the Task Scheduler path as far as Wine carries them.
#include <gtest/gtest.h>

#include <windows.h>
#include <initguid.h>
#include <oleauto.h>
#include <taskschd.h>

#include <string>

#include "launcher/admin_task.h"
#include "tests/admin_standin/admin_files.h"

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

// A task of the product's form, registered with the local Task Scheduler and removed at the end.
class RegisteredTask {
public:
    // COM stays initialised until the destructor runs, because folder_ is used until then. A
    // failed step doesn't throw; it leaves registered_ false, which the test has to check.
    RegisteredTask(const std::wstring& name, const std::string& sid) : name_(name) {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ITaskService* service = nullptr;
        if (FAILED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ITaskService, reinterpret_cast<void**>(&service)))) {
            return;
        }
        // Empty variants make Connect use the local computer and the current user's token.
        VARIANT empty;
        ::VariantInit(&empty);
        if (SUCCEEDED(service->Connect(empty, empty, empty, empty))) {
            BSTR root = ::SysAllocString(L"\\");
            service->GetFolder(root, &folder_);
            ::SysFreeString(root);
        }
        service->Release();
        if (!folder_) return;
        // UserId and Command carry the SID and path that the test later hands to run_admin_task.
        // The scheduler replaces $(Arg0) with the first parameter of a run.
        const std::wstring xml =
            L"<?xml version=\"1.0\"?><Task version=\"1.2\" "
            L"xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><Principals>"
            L"<Principal id=\"Author\"><UserId>" + test::widen_ascii(sid) +
            L"</UserId><LogonType>InteractiveToken</LogonType><RunLevel>HighestAvailable</RunLevel>"
            L"</Principal></Principals><Settings><Enabled>true</Enabled></Settings>"
            L"<Actions Context=\"Author\"><Exec><Command>" + kCopy +
            L"</Command><Arguments>--kavri-admin-run $(Arg0)</Arguments></Exec></Actions></Task>";
        BSTR bname = ::SysAllocString(name.c_str());
        BSTR bxml = ::SysAllocString(xml.c_str());
        IRegisteredTask* task = nullptr;
        registered_ = SUCCEEDED(folder_->RegisterTask(bname, bxml, TASK_CREATE_OR_UPDATE, empty, empty,
                                          TASK_LOGON_INTERACTIVE_TOKEN, empty, &task));
        if (task) task->Release();
        ::SysFreeString(bname);
        ::SysFreeString(bxml);
    }
    // The order matters: the task is deleted through folder_, then the folder is released, and COM
    // is left last, since no interface may be used after that.
    ~RegisteredTask() {
        if (folder_) {
            BSTR bname = ::SysAllocString(name_.c_str());
            folder_->DeleteTask(bname, 0);
            ::SysFreeString(bname);
            folder_->Release();
        }
        ::CoUninitialize();
    }
    bool registered() const { return registered_; }

private:
    std::wstring name_;
    // Stays null when connecting or opening the root folder fails; the destructor then has nothing
    // to delete or release.
    ITaskFolder* folder_ = nullptr;
    bool registered_ = false;
};

TEST(RunAdminTask, RegisteredTaskIsOpenedAndItsPropertiesRead) {
    const std::string id = test::narrow_ascii(test::fresh_guid());
    // The name is built from the same id and SID that run_admin_task gets below, which is how the
    // call finds this task. The object must live to the end of the test, as its destructor removes
    // the task.
    const RegisteredTask task(admin_task_name(id, test::own_user_sid()), test::own_user_sid());
    ASSERT_TRUE(task.registered());
    auto result = run_admin_task(id, test::own_user_sid(), kCopy, "7b7d");
    // Wine opens the task but cannot read its principal: the read's code comes back whole.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), 0x80004001u);  // E_NOTIMPL
}

}  // namespace
}  // namespace kavri::launcher
