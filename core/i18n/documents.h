#pragma once
// The two catalog documents compiled into the programs (UTF-8 JSON).
#include <string_view>

namespace kavri {

extern const std::string_view kZhCnDocument;
extern const std::string_view kEnUsDocument;

}  // namespace kavri
