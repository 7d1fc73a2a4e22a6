#pragma once
#include <string_view>

namespace kavri::taskmgr {

// A file name made of a fixed prefix, 36 characters each a hexadecimal digit of either case or a
// hyphen (in any order), and a fixed suffix; prefix and suffix compared exactly.
bool is_id_file_name(std::string_view name, std::string_view prefix, std::string_view suffix);

}  // namespace kavri::taskmgr
