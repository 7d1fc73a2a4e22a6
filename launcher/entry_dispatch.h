#pragma once
// The dispatch of every launcher mode but the administrator start-up.
#include <cstdint>
#include <string>
#include <vector>

namespace kavri::launcher {

enum class EntryMode { Refused, Native, UiProbe, ProbeChild, TaskManager, ProbeRedirect };

struct EntryDecision {
    EntryMode mode = EntryMode::Refused;
    std::vector<std::string> probe_arguments;  // "--probe-ui" only: its three arguments as text
};

// The arguments without the program name; compared exactly, letter case included.
EntryDecision decide_entry(const std::vector<std::wstring>& arguments);

// Reads the process arguments, runs the mode and returns its exit code.
uint32_t run_task_manager_entry();

}  // namespace kavri::launcher
