#pragma once
#include <cstdint>

namespace kavri::recover {

// Reads the command line, runs one mode and returns its exit code (0, 1 or 87).
uint32_t recover_main();

}  // namespace kavri::recover
