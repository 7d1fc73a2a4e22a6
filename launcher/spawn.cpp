#include "launcher/spawn.h"

#include <userenv.h>

#include <cstdint>
#include <memory>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/win/text.h"
#include "launcher/system_directory.h"
#include "service/taskmgr/quote.h"

namespace kavri::launcher {
namespace {

constexpr DWORD kStartupInfoSize = 0x68;    // STARTUPINFOW
constexpr DWORD kStartupInfoExSize = 0x70;  // STARTUPINFOEXW
// CreateEnvironmentBlock needs both query and duplicate access to the token it is given.
constexpr DWORD kTokenAccess = TOKEN_QUERY | TOKEN_DUPLICATE;
constexpr DWORD kDetachFailedExitCode = 1;
constexpr DWORD kDetachFailedWaitMs = 1000;
// CreateProcessW tells the two structures apart by cb, so both sizes are pinned here. They are the
// 64-bit layouts: 0x70 is 0x68 plus one 8-byte list pointer.
static_assert(sizeof(STARTUPINFOW) == kStartupInfoSize);
static_assert(sizeof(STARTUPINFOEXW) == kStartupInfoExSize);

// Every token quoted, the program name too; a writable, NUL-terminated buffer.
Result<std::wstring, Message> build_command_line(const std::wstring& executable,
                                                 const std::vector<std::string>& arguments) {
    std::wstring line = taskmgr::quote_argument(std::wstring_view(executable));
    // The space goes before each argument, so without arguments the line is just the quoted
    // program name. One argument that does not convert to UTF-16 fails the whole start.
    for (const auto& a : arguments) {
        auto wide = win::to_utf16(a);
        if (!wide) return err(windows_error_text(wide.error()));
        line += L' ';
        line += taskmgr::quote_argument(std::wstring_view(wide.value()));
    }
    return line;
}

// The parent-process attribute. The list refers to `parent_cell`, which the owner keeps alive
// until CreateProcessW has returned.
class ParentAttribute {
public:
    ParentAttribute() = default;
    // Neither copied nor moved: the list keeps the address of parent_cell_ inside this very
    // object.
    ParentAttribute(const ParentAttribute&) = delete;
    ParentAttribute& operator=(const ParentAttribute&) = delete;
    ~ParentAttribute() {
        if (initialized_) ::DeleteProcThreadAttributeList(list());
    }

    Result<void, Message> set(HANDLE parent) {
        parent_cell_ = parent;
        SIZE_T size = 0;
        // Reports failure by design: it only tells the size.
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        // Rounds the byte count up to whole 8-byte elements: 48 bytes give 55 / 8 = 6 elements, 50
        // bytes give 57 / 8 = 7.
        buffer_ = std::make_unique<uint64_t[]>((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
        if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
            return err(last_windows_error_text());
        }
        // Set before the update, so the destructor also deletes a list whose update failed, but
        // never one that was not initialized.
        initialized_ = true;
        if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS,
                                         &parent_cell_, sizeof(HANDLE), nullptr, nullptr)) {
            return err(last_windows_error_text());
        }
        return {};
    }

    LPPROC_THREAD_ATTRIBUTE_LIST list() const {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
    }

private:
    std::unique_ptr<uint64_t[]> buffer_;  // 8-byte aligned
    HANDLE parent_cell_ = nullptr;
    bool initialized_ = false;
};

// A fresh environment block of the launcher's own user.
Result<win::UniqueEnvironmentBlock, Message> user_environment_block() {
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), kTokenAccess, token.put())) {
        return err(last_windows_error_text());
    }
    win::UniqueEnvironmentBlock block;
    // FALSE leaves the launcher's own variables out of the block, which is built from the user's
    // and the system's settings.
    const BOOL created = ::CreateEnvironmentBlock(block.put(), token.get(), FALSE);
    // Read before the token is closed, since closing a handle may overwrite the last error.
    const DWORD error = ::GetLastError();
    token.reset();
    if (!created) return err(windows_error_text(error));
    return block;
}

// Debugging ends before the first instruction runs; a start that cannot be detached is ended.
Result<void, Message> detach_and_resume(const PROCESS_INFORMATION& pi) {
    DWORD error = 0;
    // Comes first because a debugger's exit kills its debuggee by default. Each later step runs
    // only if the one before it succeeded, and its error is saved before the clean-up calls below
    // can replace it.
    if (!::DebugSetProcessKillOnExit(FALSE)) {
        error = ::GetLastError();
    } else if (!::DebugActiveProcessStop(pi.dwProcessId)) {
        error = ::GetLastError();
    } else if (::ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) {
        error = ::GetLastError();
    } else {
        return {};
    }
    ::TerminateProcess(pi.hProcess, kDetachFailedExitCode);
    ::WaitForSingleObject(pi.hProcess, kDetachFailedWaitMs);
    return err(localized_format("taskManager.detachFailed", {arg("error", windows_error_text(error))}));
}

}  // namespace

Result<win::UniqueHandle, SpawnFailure> spawn_process_detailed(
    const std::wstring& executable, const std::vector<std::string>& arguments,
    const SpawnOptions& options) {
    auto command_line = build_command_line(executable, arguments);
    if (!command_line) return err(SpawnFailure{std::move(command_line.error())});
    auto directory = system_directory();
    if (!directory) return err(SpawnFailure{std::move(directory.error())});

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = kStartupInfoSize;
    DWORD flags = CREATE_NO_WINDOW;
    if (options.debug) flags |= DEBUG_ONLY_THIS_PROCESS | CREATE_SUSPENDED;

    ParentAttribute parent;
    if (options.parent) {
        auto set = parent.set(options.parent);
        if (!set) return err(SpawnFailure{std::move(set.error())});
        startup.StartupInfo.cb = kStartupInfoExSize;
        startup.lpAttributeList = parent.list();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    win::UniqueEnvironmentBlock user_block;
    const void* environment = options.environment;
    if (options.user_environment) {
        auto block = user_environment_block();
        if (!block) return err(SpawnFailure{std::move(block.error())});
        user_block = std::move(block.value());
        environment = user_block.get();
    }
    if (environment) flags |= CREATE_UNICODE_ENVIRONMENT;

    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(executable.c_str(), command_line->data(), nullptr, nullptr, FALSE, flags,
                          const_cast<void*>(environment), directory->c_str(), &startup.StartupInfo,
                          &pi)) {
        const DWORD error = ::GetLastError();
        return err(SpawnFailure{windows_error_text(error), error});
    }
    win::UniqueHandle process(pi.hProcess);
    win::UniqueHandle thread(pi.hThread);
    if (options.debug) {
        auto detached = detach_and_resume(pi);
        if (!detached) return err(SpawnFailure{std::move(detached.error())});
    }
    return process;
}

Result<win::UniqueHandle, Message> spawn_process(const std::wstring& executable,
                                                 const std::vector<std::string>& arguments,
                                                 const SpawnOptions& options) {
    auto process = spawn_process_detailed(executable, arguments, options);
    if (!process) return err(std::move(process.error().text));
    return std::move(process.value());
}

}  // namespace kavri::launcher
