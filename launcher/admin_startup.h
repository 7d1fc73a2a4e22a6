#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kavri::launcher {

// "--kavri-launch": the arguments after it; returns the process exit code.
uint32_t run_admin_startup(const std::vector<std::string>& arguments);

}  // namespace kavri::launcher
