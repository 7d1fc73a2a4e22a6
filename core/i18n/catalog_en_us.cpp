#include "core/i18n/documents.h"

namespace kavri {

// The en-US document. Its keys and placeholders match the zh-CN document exactly.
const std::string_view kEnUsDocument = R"json({
  "admin": {
    "outdated": "The administrator startup copy needs an update. Quit Kavri, open the new executable, then select Repair authorization."
  },
  "service": {
    "canceled": "Administrator permission was canceled; the service wasn't changed",
    "osError": "{error} ({code})",
    "timeout": "The privileged service didn't respond in time; refresh the status to confirm the result",
    "unsafePath": "The owner, permissions or links of the service folder are unsafe; the operation was stopped"
  },
  "taskManager": {
    "alertTitle": "Kavri Task Manager Replacement",
    "changedBeforeRestore": "The configuration changed again before restoring; the operation was stopped",
    "detachFailed": "Couldn't detach the debugger from the native launch: {error}",
    "entryChangeFailed": "Couldn't change the IFEO configuration of taskmgr.exe: {error}",
    "everythingMissing": "The recovery record and launcher folder are missing; use the emergency recovery instructions",
    "helperBusy": "The maintenance helper is still working; refresh the status and don't repeat the operation",
    "helperFailed": "The Task Manager setup didn't finish; check the maintenance helper's message and refresh the status",
    "helperNotStarted": "Couldn't start the administrator maintenance helper",
    "launcherKept": "The recovery record of the Kavri replacement is missing; the launcher wasn't deleted",
    "modified": "Another program changed the configuration; Kavri won't overwrite it, and the recovery record was kept",
    "noShell": "Couldn't find the desktop shell (Explorer) to start Kavri with standard user rights",
    "noStandardToken": "Couldn't get a standard user token for the current account",
    "noSystemDirectory": "Couldn't locate the Windows system folder",
    "notActive": "The replacement hasn't finished enabling",
    "probeLeftoverFailed": "Temporary files or registry entries from an earlier startup self-test couldn't be removed: {error}",
    "probeModified": "The self-test configuration was changed externally; the entry was kept for inspection",
    "probeRecordInvalid": "The startup self-test's recovery record is invalid",
    "recordCorrupt": "The recovery record is corrupt; use the emergency recovery instructions",
    "recordMismatch": "The recovery record doesn't match this installation; the operation was stopped",
    "recordMissing": "The recovery record is missing",
    "recordTooLong": "The recovery record is too long",
    "refused": {
      "blocked": "The registry access check passed, but the operation was refused. Registry protection in security software such as 360, or a system policy, may be responsible. Check the corresponding block log; if it identifies Kavri's Task Manager replacement operation, allow this change and retry. If no matching record exists, provide the Kavri diagnostic log",
      "permissions": "The registry access check failed; the current token wasn't granted the access required by this call",
      "withCause": "{error}. {cause}"
    },
    "registryCallFailed": "{api} failed: {error}",
    "restoreNeedsAdmin": "Restoring requires administrator rights",
    "uiExited": "The interface process exited before completing the readiness handshake, with exit code {code}",
    "uiNoResponse": "The Kavri window didn't respond to the show request",
    "uiTimeout": "The Kavri window wasn't ready within 10 seconds",
    "valueTooLong": "The registry value is too long; the operation was stopped",
    "verifyFailed": "Verification after restoring failed; no recovery files were deleted",
    "wrongAccount": "The current account or permissions can't start the standard-user Kavri window"
  }
}
)json";

}  // namespace kavri
