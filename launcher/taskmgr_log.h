#pragma once
#include <string_view>

namespace kavri::launcher {

// Appends "YYYY-MM-DD HH:MM:SS event: detail\n" to the per-user taskmgr.log. Best effort: never
// fails, never shows anything.
void taskmgr_log(std::string_view event, std::string_view detail);

}  // namespace kavri::launcher
