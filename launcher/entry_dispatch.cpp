#include "launcher/entry_dispatch.h"

#include <string_view>

#include "core/win/text.h"
#include "launcher/command_line.h"
#include "launcher/spawn.h"
#include "launcher/task_manager_entry.h"
#include "service/taskmgr/alert.h"
#include "service/taskmgr/journal.h"

namespace kavri::launcher {
namespace {

constexpr uint32_t kRefused = 87;  // ERROR_INVALID_PARAMETER
constexpr uint32_t kRedirectReached = 86;

EntryDecision decide_ui_probe(const std::vector<std::wstring>& arguments) {
    if (arguments.size() != 3) return {};
    // The probe hands its arguments on as text; one that is not valid text is not accepted.
    std::vector<std::string> texts;
    for (const auto& a : arguments) {
        auto text = win::to_utf8(a);
        if (!text) return {};
        texts.push_back(std::move(text.value()));
    }
    if (!taskmgr::is_ui_image_name(texts[1])) return {};
    return {EntryMode::UiProbe, std::move(texts)};
}

}  // namespace

EntryDecision decide_entry(const std::vector<std::wstring>& arguments) {
    if (arguments.empty()) return {};
    const std::wstring_view first = arguments[0];
    const size_t n = arguments.size();
    if (first == L"--native") return {n == 1 ? EntryMode::Native : EntryMode::Refused, {}};
    if (first == L"--probe-ui") return decide_ui_probe(arguments);
    if (first == L"--probe-child") return {n == 1 ? EntryMode::ProbeChild : EntryMode::Refused, {}};
    // Windows appends Task Manager's own command line behind the IFEO value: ignored.
    if (first == L"--task-manager") return {EntryMode::TaskManager, {}};
    if (first == L"--probe-redirect") return {EntryMode::ProbeRedirect, {}};
    return {};
}

uint32_t run_task_manager_entry() {
    EntryDecision decision = decide_entry(process_arguments());
    switch (decision.mode) {
        case EntryMode::Refused:
            return kRefused;
        case EntryMode::Native: {
            auto opened = open_native_task_manager();
            if (opened) return 0;
            taskmgr::show_alert(opened.error());
            return 1;
        }
        case EntryMode::UiProbe: {
            auto probed = run_ui_probe(decision.probe_arguments);
            if (probed) return 0;
            log_enable_check_failure(probed.error());
            return 1;
        }
        case EntryMode::ProbeChild:
            return 0;
        case EntryMode::TaskManager:
            return launch_task_manager();
        case EntryMode::ProbeRedirect:
            return kRedirectReached;
    }
    return kRefused;
}

}  // namespace kavri::launcher
