#pragma once
// A task of the product's form for the administrator copy at a given path, registered with the
// local Task Scheduler and removed at the end. Shared by the task tests and the demonstration's
// stage program.
#include <windows.h>
#include <oleauto.h>
#include <taskschd.h>

#include <string>

#include "tests/admin_standin/admin_files.h"

namespace kavri::test {

// Defined here rather than through <initguid.h>, which works only where it comes before every
// other inclusion of <taskschd.h> in a source file.
inline constexpr CLSID kTaskSchedulerClass = {
    0x0F87369F, 0xA4E5, 0x4CFC, {0xBD, 0x3E, 0x73, 0xE6, 0x15, 0x45, 0x72, 0xDD}};
inline constexpr IID kTaskServiceInterface = {
    0x2FABA4C7, 0x4DA9, 0x4013, {0x96, 0x97, 0x20, 0xCC, 0x3F, 0xD4, 0x0F, 0x85}};

class RegisteredTask {
public:
    RegisteredTask(const std::wstring& name, const std::string& sid, const std::wstring& copy_path)
        : name_(name) {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ITaskService* service = nullptr;
        if (FAILED(::CoCreateInstance(kTaskSchedulerClass, nullptr, CLSCTX_INPROC_SERVER,
                                      kTaskServiceInterface, reinterpret_cast<void**>(&service)))) {
            return;
        }
        VARIANT empty;
        ::VariantInit(&empty);
        if (SUCCEEDED(service->Connect(empty, empty, empty, empty))) {
            BSTR root = ::SysAllocString(L"\\");
            service->GetFolder(root, &folder_);
            ::SysFreeString(root);
        }
        service->Release();
        if (!folder_) return;
        const std::wstring xml =
            L"<?xml version=\"1.0\"?><Task version=\"1.2\" "
            L"xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><Principals>"
            L"<Principal id=\"Author\"><UserId>" + widen_ascii(sid) +
            L"</UserId><LogonType>InteractiveToken</LogonType><RunLevel>HighestAvailable</RunLevel>"
            L"</Principal></Principals><Settings><Enabled>true</Enabled></Settings>"
            L"<Actions Context=\"Author\"><Exec><Command>" + copy_path +
            L"</Command><Arguments>--kavri-admin-run $(Arg0)</Arguments></Exec></Actions></Task>";
        BSTR bname = ::SysAllocString(name.c_str());
        BSTR bxml = ::SysAllocString(xml.c_str());
        IRegisteredTask* task = nullptr;
        registered_ = SUCCEEDED(folder_->RegisterTask(bname, bxml, TASK_CREATE_OR_UPDATE, empty,
                                                      empty, TASK_LOGON_INTERACTIVE_TOKEN, empty,
                                                      &task));
        if (task) task->Release();
        ::SysFreeString(bname);
        ::SysFreeString(bxml);
    }
    ~RegisteredTask() {
        if (folder_) {
            BSTR bname = ::SysAllocString(name_.c_str());
            folder_->DeleteTask(bname, 0);
            ::SysFreeString(bname);
            folder_->Release();
        }
        ::CoUninitialize();
    }
    RegisteredTask(const RegisteredTask&) = delete;
    RegisteredTask& operator=(const RegisteredTask&) = delete;
    bool registered() const { return registered_; }

private:
    std::wstring name_;
    ITaskFolder* folder_ = nullptr;
    bool registered_ = false;
};

}  // namespace kavri::test
