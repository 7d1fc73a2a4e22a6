#pragma once

namespace kavri::launcher {

// Reads the command line, runs exactly one mode and ends the process with its exit code.
[[noreturn]] void launcher_main();

}  // namespace kavri::launcher
