/*
 * Turns a failure code into text in the process's language: four codes have catalog messages of
 * their own, and any other is set into a general template with the system's description and the
 * number.
 */
#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"

namespace kavri {

std::string error_message(FailureCode code) {
    switch (code) {
        case kUnsafePath: return localized_text("service.unsafePath");
        case kAdminOutdated: return localized_text("admin.outdated");
        case ERROR_CANCELLED: return localized_text("service.canceled");
        case ERROR_TIMEOUT: return localized_text("service.timeout");
        default:
            // The system text takes the code as signed while the separate argument stays unsigned,
            // so an HRESULT kept whole shows as a negative number in the first and a positive one
            // in the second.
            return localized_format("service.osError",
                                    {arg("error", os_error_text(int32_t(code))), arg("code", uint64_t(code))});
    }
}

}  // namespace kavri
