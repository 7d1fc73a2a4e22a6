#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::recover {

// Reads the command line, runs one mode and returns its exit code (0, 1 or 87).
uint32_t recover_main();

// The arguments of a whole command line by the standard Windows rules, the program name dropped.
std::vector<std::wstring> split_command_line(std::wstring_view command_line);

enum class Mode {
    SelfElevation,   // no argument
    Restore,         // "--restore"
    UninstallCheck,  // "--uninstall-check"
    Unknown,         // anything else: exit code 87
};

// Arguments are compared whole and case-sensitively: no abbreviations, no "=value" forms.
Mode mode_of(const std::vector<std::wstring>& args);

}  // namespace kavri::recover
