#include "service/admin/grant.h"

#include "core/win/text.h"
#include "service/admin/paths.h"
#include "service/taskmgr/strict_json.h"

namespace kavri::admin {
namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_launch_id_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

// A string member of the record. Windows would read a path only up to an escaped NUL, so text
// holding one is refused rather than cut.
bool read_text(taskmgr::StrictJson& json, std::string& out) {
    return json.next_is('"') && json.string(out) && out.find('\0') == std::string::npos;
}

}  // namespace

std::optional<Grant> read_grant(std::string_view bytes) {
    taskmgr::StrictJson json(bytes);
    std::optional<std::string> image;
    std::optional<std::string> source;
    if (json.take('{')) {
        const bool ok = json.members([&](const std::string& name) {
            std::optional<std::string>* slot = name == "image"    ? &image
                                               : name == "source" ? &source
                                                                  : nullptr;
            if (slot == nullptr || slot->has_value()) return false;  // unknown or repeated
            std::string value;
            if (!read_text(json, value)) return false;
            *slot = std::move(value);
            return true;
        });
        if (!ok) return std::nullopt;
    } else if (json.take('[')) {
        std::string first;
        std::string second;
        if (!read_text(json, first) || !json.take(',') || !read_text(json, second) ||
            !json.take(']')) {
            return std::nullopt;
        }
        image = std::move(first);
        source = std::move(second);
    } else {
        return std::nullopt;
    }
    if (!image || !source || !json.at_end()) return std::nullopt;
    // The reader only yields valid UTF-8, so the conversion cannot fail here.
    auto wide_source = win::to_utf16(*source);
    if (!wide_source) return std::nullopt;
    return Grant{std::move(*image), std::move(*wide_source)};
}

bool is_admin_image_name(std::string_view name) {
    constexpr std::string_view prefix = "kavri-admin-";
    constexpr std::string_view suffix = ".exe";
    // 12 + 36 + 4 = 52. With the length settled first, the substr calls below stay in range.
    if (name.size() != prefix.size() + 36 + suffix.size()) return false;
    if (name.substr(0, prefix.size()) != prefix) return false;
    if (name.substr(prefix.size() + 36) != suffix) return false;
    const std::string_view guid = name.substr(prefix.size(), 36);
    for (size_t i = 0; i < guid.size(); ++i) {
        // The hyphens of 8-4-4-4-12 fall at 8, 8 + 1 + 4 = 13, 18 and 23; the other 32 places need
        // a hex digit.
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? guid[i] != '-' : !is_hex_digit(guid[i])) return false;
    }
    return true;
}

bool is_valid_launch_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxLaunchIdBytes) return false;
    // The id becomes a folder name, and the byte check below would let "." and ".." through, which
    // would lead to another folder. "a.b" passes; "a..b" and "a." do not.
    if (id.front() == '.' || id.back() == '.' || id.find("..") != std::string_view::npos) return false;
    for (char c : id) {
        if (!is_launch_id_byte(c)) return false;
    }
    return true;
}

std::wstring admin_copy_path(const std::wstring& runtime_folder, std::string image) {
    return join_path(runtime_folder, win::widen(image));
}

}  // namespace kavri::admin
