#pragma once
// The recovery record and its strict JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::taskmgr {

// One raw registry value.
struct Value {
    uint32_t kind = 0;  // registry value type; 1 is REG_SZ
    std::vector<uint8_t> bytes;
    friend bool operator==(const Value&, const Value&) = default;
};

// The state of one IFEO key.
struct Observation {
    std::optional<Value> debugger;  // absent: no key or no "Debugger" value
    bool filtered = false;          // a "UseFilter" value or any subkey
    friend bool operator==(const Observation&, const Observation&) = default;
};

enum class Phase { Prepared = 0, Active = 1, Restoring = 2, Restored = 3 };

struct Journal {
    uint32_t version = 1;
    std::string owner;  // user SID text
    std::string image;  // file name of the window copy in the privileged folder
    Observation before;
    Value replacement;
    Phase phase = Phase::Prepared;
    friend bool operator==(const Journal&, const Journal&) = default;
};

// All or nothing: the whole file content in, a Journal or nothing out.
std::optional<Journal> parse_journal(std::string_view bytes);
std::optional<Phase> phase_from_name(std::string_view name);
const char* phase_name(Phase phase);
// "kavri-taskmgr-ui-" + 36 hex digits or hyphens + ".exe", 57 bytes.
bool is_ui_image_name(std::string_view name);

}  // namespace kavri::taskmgr
