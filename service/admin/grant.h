#pragma once
// The record of launch.json and grant.json, its strict JSON form, and the names and paths the
// administrator start-up forms from it.
#include <optional>
#include <string>
#include <string_view>

namespace kavri::admin {

struct Grant {
    std::string image;    // file name of the administrator copy in the per-user runtime folder
    std::wstring source;  // the executable the copy was made from
    friend bool operator==(const Grant&, const Grant&) = default;
};

inline constexpr size_t kMaxRecordBytes = 65536;
inline constexpr size_t kMaxLaunchIdBytes = 128;

// Either {"image": "...", "source": "..."} (each member once, any order) or ["image", "source"],
// with nothing but JSON white space around it; neither text may hold a NUL. The refusal carries
// no text: callers report 13.
std::optional<Grant> read_grant(std::string_view bytes);

// "kavri-admin-" + GUID form (8-4-4-4-12 hex digits, either case) + ".exe": 52 bytes.
bool is_admin_image_name(std::string_view name);

// 1 to 128 bytes of A-Z a-z 0-9 "." "-", with no empty piece between full stops.
bool is_valid_launch_id(std::string_view id);

std::wstring admin_copy_path(const std::wstring& runtime_folder, std::string image);

}  // namespace kavri::admin
