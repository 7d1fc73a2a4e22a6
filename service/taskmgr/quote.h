#pragma once
#include <string>
#include <string_view>

namespace kavri::taskmgr {

// One token of a Windows command line that CommandLineToArgvW splits back into exactly `arg`.
std::string quote_argument(std::string_view arg);
std::wstring quote_argument(std::wstring_view arg);

}  // namespace kavri::taskmgr
