/*
 * Tests whether a file name consists of a given prefix, 36 hex digits or hyphens and a given
 * suffix, and applies that test to one fixed prefix with ".exe".
 */
#include <string_view>

#include "service/taskmgr/id_file_name.h"
#include "service/taskmgr/journal.h"

namespace kavri::taskmgr {
namespace {

constexpr size_t kMiddle = 36;

bool is_name_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

}  // namespace

// Only the characters count, not a GUID's layout: hyphens may stand anywhere or nowhere.
bool is_id_file_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // The exact length keeps the cuts below in range and prefix and suffix from overlapping; for
    // is_ui_image_name it is 17 + 36 + 4 = 57.
    if (name.size() != prefix.size() + kMiddle + suffix.size()) return false;
    if (name.substr(0, prefix.size()) != prefix) return false;
    if (name.substr(name.size() - suffix.size()) != suffix) return false;
    for (char c : name.substr(prefix.size(), kMiddle)) {
        if (!is_name_char(c)) return false;
    }
    return true;
}

bool is_ui_image_name(std::string_view name) { return is_id_file_name(name, "kavri-taskmgr-ui-", ".exe"); }

}  // namespace kavri::taskmgr
