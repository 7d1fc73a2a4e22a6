// Placeholder until the administrator start-up lands: fails, never pretends success.
#include "launcher/admin_startup.h"

namespace kavri::launcher {

uint32_t run_admin_startup(const std::vector<std::string>&) { return 1; }

}  // namespace kavri::launcher
