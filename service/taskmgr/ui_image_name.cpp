#include <string_view>

#include "service/taskmgr/journal.h"

namespace kavri::taskmgr {
namespace {

constexpr std::string_view kPrefix = "kavri-taskmgr-ui-";
constexpr std::string_view kSuffix = ".exe";
constexpr size_t kMiddle = 36;

bool is_name_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

}  // namespace

// Only the characters count, not a GUID's layout: hyphens may stand anywhere or nowhere.
bool is_ui_image_name(std::string_view name) {
    if (name.size() != kPrefix.size() + kMiddle + kSuffix.size()) return false;
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
    for (char c : name.substr(kPrefix.size(), kMiddle)) {
        if (!is_name_char(c)) return false;
    }
    return true;
}

}  // namespace kavri::taskmgr
