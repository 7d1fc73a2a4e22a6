#pragma once
// The launcher's arguments, split from its command line by the Microsoft runtime's argv rules.
#include <string>
#include <string_view>
#include <vector>

namespace kavri::launcher {

// Every token, the program name first.
std::vector<std::wstring> split_command_line(std::wstring_view command_line);

// The process's own arguments (GetCommandLineW), the program name dropped.
std::vector<std::wstring> process_arguments();

}  // namespace kavri::launcher
