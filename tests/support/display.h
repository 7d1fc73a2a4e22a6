#pragma once
// Whether this test process can show windows: the session's display is in its environment and
// the desktop has a graphics driver. Tests that read message boxes or run the shell stand-in
// need it, and fail without it rather than check less.
#include <string>

namespace kavri::test {

// Empty when the display works; otherwise why not, for the failure message.
std::string display_problem();

}  // namespace kavri::test
