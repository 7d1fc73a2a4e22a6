/*
 * Starts the product's window from the privileged folder, and opens the native Task Manager when a
 * normal start fails. A normal start takes the image name and owner from the recovery record, a
 * probe takes them from its arguments and has no fallback. Both inspect the folder first and then
 * the file, and keep the two handles until activate_interface has returned.
 */
#include "launcher/task_manager_entry.h"

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/path_safety.h"
#include "core/win/text.h"
#include "launcher/handshake.h"
#include "launcher/spawn.h"
#include "launcher/taskmgr_log.h"
#include "service/taskmgr/alert.h"
#include "service/taskmgr/journal.h"
#include "service/taskmgr/record_reader.h"

namespace kavri::launcher {
namespace {

// The product window for this start; every handle taken here is closed before it returns.
Result<void, Message> activate_product_window() {
    auto folder = privileged_folder();
    if (!folder) return err(error_message(folder.error()));
    // Held through the activation: the folder cannot be moved or replaced meanwhile.
    auto held_folder = inspect_path(*folder);
    if (!held_folder) return err(error_message(held_folder.error()));

    auto record = taskmgr::read_recovery_record(*folder);
    if (!record) return err(std::move(record.error()));
    // A read can succeed and still find no record, so that case has its own message.
    if (!record->has_value()) return err(localized_text("taskManager.recordMissing"));
    const taskmgr::Journal& journal = **record;
    // In a phase other than Active the product window is not started, and launch_task_manager
    // falls back to the native one.
    if (journal.phase != taskmgr::Phase::Active) return err(localized_text("taskManager.notActive"));

    const std::wstring window = *folder + L"\\" + win::widen(journal.image);
    auto held_window = inspect_path(window);
    if (!held_window) return err(error_message(held_window.error()));

    auto activated = activate_interface(window, journal.owner, false);
    held_window->reset();
    held_folder->reset();
    return activated;
}

}  // namespace

uint32_t launch_task_manager() {
    auto activated = activate_product_window();
    if (activated) return 0;
    taskmgr_log("Kavri launch failed; opening Windows Task Manager",
                classify_error_text(activated.error()));
    auto native = open_native_task_manager();
    // Also 0 after the fallback: the exit code does not show which window opened, only the log
    // line does.
    if (native) return 0;
    taskmgr_log("Windows Task Manager launch failed", classify_error_text(native.error()));
    // The alert carries only the native failure; the earlier product failure is just logged.
    taskmgr::show_alert(native.error());
    return 1;
}

Result<void, Message> run_ui_probe(const std::vector<std::string>& arguments) {
    // Checked before the indexing below. arguments[0], the mode name, is not read here.
    if (arguments.size() != 3) return err(error_message(ERROR_INVALID_PARAMETER));
    auto folder = privileged_folder();
    if (!folder) return err(error_message(folder.error()));
    auto held_folder = inspect_path(*folder);
    if (!held_folder) return err(error_message(held_folder.error()));

    const std::wstring window = *folder + L"\\" + win::widen(arguments[1]);
    auto held_window = inspect_path(window);
    if (!held_window) return err(error_message(held_window.error()));

    auto activated = activate_interface(window, arguments[2], true);
    held_window->reset();
    held_folder->reset();
    return activated;
}

void log_enable_check_failure(const Message& error) {
    taskmgr_log("enable check failed", classify_error_text(error));
}

}  // namespace kavri::launcher
