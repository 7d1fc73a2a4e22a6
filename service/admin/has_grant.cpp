// The grant question for the user the launcher runs as.
#include "launcher/standard_user.h"
#include "service/admin/records.h"

namespace kavri::admin {

bool has_grant(std::string_view launch_id) {
    auto sid = launcher::current_user_sid();
    if (!sid) return false;
    auto found = find_grant(launch_id, *sid);
    return found && found->has_value();
}

}  // namespace kavri::admin
