// Reading and running the scheduled administrator task through the Task Scheduler 2.0 interfaces.
#include "launcher/admin_task.h"

#include <windows.h>
#include <oleauto.h>
#include <taskschd.h>

#include "core/win/com_scope.h"
#include "core/win/unique.h"
#include "launcher/registered_task_run.h"

namespace kavri::launcher {
namespace {

constexpr CLSID kTaskSchedulerClsid = {
    0x0F87369F, 0xA4E5, 0x4CFC, {0xBD, 0x3E, 0x73, 0xE6, 0x15, 0x45, 0x72, 0xDD}};
constexpr IID kTaskServiceIid = {
    0x2FABA4C7, 0x4DA9, 0x4013, {0x96, 0x97, 0x20, 0xCC, 0x3F, 0xD4, 0x0F, 0x85}};
constexpr IID kExecActionIid = {
    0x4C3D624D, 0xFD6B, 0x49A3, {0xB9, 0xB7, 0x09, 0xCB, 0x3C, 0xD3, 0xF0, 0x47}};

constexpr FailureCode kNoInterface = 0;             // success without a pointer
constexpr FailureCode kPointerMissing = 0x80004003;  // E_POINTER, for the exec-action query

FailureCode hr_failure(HRESULT hr) { return failure_code_of(static_cast<uint32_t>(hr)); }

// A BSTR made from a text; freed on every path.
win::UniqueBstr bstr(std::wstring_view text) {
    return win::UniqueBstr(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

std::wstring bstr_text(const win::UniqueBstr& b) {
    return b ? std::wstring(b.get(), ::SysStringLen(b.get())) : std::wstring();
}

template <class I>
Result<void, FailureCode> obtained(HRESULT hr, const win::ComPtr<I>& out) {
    if (FAILED(hr)) return err(hr_failure(hr));
    if (!out) return err(kNoInterface);
    return {};
}

class ScheduledTask final : public AdminTaskAccess {
public:
    ScheduledTask(win::ComPtr<IRegisteredTask> task, win::ComPtr<ITaskDefinition> definition,
                  win::ComPtr<IPrincipal> principal, win::ComPtr<IActionCollection> actions)
        : task_(std::move(task)),
          definition_(std::move(definition)),
          principal_(std::move(principal)),
          actions_(std::move(actions)) {}

    Result<TaskFacts, FailureCode> read_facts() {
        TaskFacts facts;
        win::UniqueBstr user;
        HRESULT hr = principal_->get_UserId(user.put());
        if (FAILED(hr)) return err(hr_failure(hr));
        facts.user_id = bstr_text(user);
        TASK_LOGON_TYPE logon{};
        hr = principal_->get_LogonType(&logon);
        if (FAILED(hr)) return err(hr_failure(hr));
        facts.logon_type = static_cast<int32_t>(logon);
        TASK_RUNLEVEL_TYPE level{};
        hr = principal_->get_RunLevel(&level);
        if (FAILED(hr)) return err(hr_failure(hr));
        facts.run_level = static_cast<int32_t>(level);
        LONG count = 0;
        hr = actions_->get_Count(&count);
        if (FAILED(hr)) return err(hr_failure(hr));
        facts.action_count = count;
        VARIANT_BOOL enabled = VARIANT_FALSE;
        hr = task_->get_Enabled(&enabled);
        if (FAILED(hr)) return err(hr_failure(hr));
        facts.enabled = enabled != VARIANT_FALSE;
        return facts;
    }

    Result<ExecActionFacts, FailureCode> exec_action() override {
        win::ComPtr<IAction> action;
        if (auto got = obtained(actions_->get_Item(1, action.put()), action); !got) {
            return err(got.error());
        }
        win::ComPtr<IExecAction> exec;
        const HRESULT hr = action->QueryInterface(kExecActionIid, exec.put_void());
        action.reset();
        if (FAILED(hr)) return err(hr_failure(hr));
        if (!exec) return err(kPointerMissing);
        win::UniqueBstr path;
        HRESULT read = exec->get_Path(path.put());
        if (FAILED(read)) return err(hr_failure(read));
        win::UniqueBstr arguments;
        read = exec->get_Arguments(arguments.put());
        if (FAILED(read)) return err(hr_failure(read));
        return ExecActionFacts{bstr_text(path), bstr_text(arguments)};
    }

    void finish_reading() override {
        actions_.reset();
        principal_.reset();
        definition_.reset();
    }

    Result<uint32_t, FailureCode> session_id() override {
        DWORD session = 0;
        if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return err(last_failure());
        return static_cast<uint32_t>(session);
    }

    Result<void, FailureCode> run(std::wstring_view request, uint32_t session) override {
        return run_registered_task(*task_.get(), request, session);
    }

private:
    win::ComPtr<IRegisteredTask> task_;
    win::ComPtr<ITaskDefinition> definition_;
    win::ComPtr<IPrincipal> principal_;
    win::ComPtr<IActionCollection> actions_;
};

Result<void, FailureCode> open_verify_run(std::string_view launch_id, std::string_view user_sid,
                                          const std::wstring& copy_path, std::string_view request) {
    win::ComPtr<ITaskFolder> folder;
    {
        win::ComPtr<ITaskService> service;
        if (auto made = obtained(::CoCreateInstance(kTaskSchedulerClsid, nullptr,
                                                    CLSCTX_INPROC_SERVER, kTaskServiceIid,
                                                    service.put_void()),
                                 service);
            !made) {
            return err(made.error());
        }
        VARIANT empty;
        ::VariantInit(&empty);
        const HRESULT hr = service->Connect(empty, empty, empty, empty);
        if (FAILED(hr)) return err(hr_failure(hr));
        const win::UniqueBstr root = bstr(L"\\");
        if (auto got = obtained(service->GetFolder(root.get(), folder.put()), folder); !got) {
            return err(got.error());
        }
    }  // the service goes as soon as the folder is open

    win::ComPtr<IRegisteredTask> task;
    const win::UniqueBstr name = bstr(admin_task_name(launch_id, user_sid));
    if (auto got = obtained(folder->GetTask(name.get(), task.put()), task); !got) {
        return err(got.error());
    }
    win::ComPtr<ITaskDefinition> definition;
    if (auto got = obtained(task->get_Definition(definition.put()), definition); !got) {
        return err(got.error());
    }
    win::ComPtr<IPrincipal> principal;
    if (auto got = obtained(definition->get_Principal(principal.put()), principal); !got) {
        return err(got.error());
    }
    win::ComPtr<IActionCollection> actions;
    if (auto got = obtained(definition->get_Actions(actions.put()), actions); !got) {
        return err(got.error());
    }

    ScheduledTask scheduled(std::move(task), std::move(definition), std::move(principal),
                            std::move(actions));
    auto facts = scheduled.read_facts();
    if (!facts) return err(facts.error());
    return verify_and_run_task(*facts, scheduled, user_sid, copy_path, request, lookup_account);
}

}  // namespace

Result<void, FailureCode> run_registered_task(IRegisteredTask& task, std::wstring_view request,
                                              uint32_t session) {
    VARIANT parameter;
    ::VariantInit(&parameter);
    parameter.vt = VT_BSTR;
    parameter.bstrVal = ::SysAllocStringLen(request.data(), static_cast<UINT>(request.size()));
    win::ComPtr<IRunningTask> running;
    const HRESULT hr = task.RunEx(parameter, kTaskRunUseSessionId, static_cast<LONG>(session),
                                  nullptr, running.put());
    ::VariantClear(&parameter);
    if (FAILED(hr)) return err(hr_failure(hr));
    if (!running) return err(kNoInterface);
    return {};  // the instance runs on its own; nothing waits for it
}

Result<void, FailureCode> run_admin_task(std::string_view launch_id, std::string_view user_sid,
                                         const std::wstring& copy_path, std::string_view request) {
    // First in, last out: every interface is released before COM is left. A thread already in the
    // other apartment can still make the calls.
    win::ComScope apartment(COINIT_MULTITHREADED);
    if (FAILED(apartment.result()) && apartment.result() != RPC_E_CHANGED_MODE) {
        return err(hr_failure(apartment.result()));
    }
    return open_verify_run(launch_id, user_sid, copy_path, request);
}

}  // namespace kavri::launcher
