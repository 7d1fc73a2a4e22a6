#pragma once
// Path text rules of the administrator start-up: joining, the parent folder, and equality of
// two paths component by component.
#include <optional>
#include <string>
#include <string_view>

namespace kavri::admin {

std::wstring join_path(std::wstring_view folder, std::wstring_view name);
// None for a root ("C:\") or a path of one component.
std::optional<std::wstring> parent_path(std::wstring_view path);
// Equal when their components are equal: repeated and trailing separators and "." do not count.
bool same_path(std::wstring_view a, std::wstring_view b);

}  // namespace kavri::admin
