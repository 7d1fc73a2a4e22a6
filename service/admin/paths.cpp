/*
 * Joins, shortens and compares Windows paths purely as text, without asking the file system. Slash
 * and backslash both count as separators. Letter case matters in comparisons, and ".." is kept as
 * an ordinary component, not resolved.
 */
#include "service/admin/paths.h"

#include <vector>

namespace kavri::admin {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::vector<std::wstring_view> components(std::wstring_view path) {
    std::vector<std::wstring_view> out;
    // A leading separator (root, or the start of a "\\server\share" path) is a component too.
    size_t i = 0;
    if (!path.empty() && is_separator(path[0])) {
        // A leading run of any length becomes one component, so "/a" equals "//a" but not "a".
        out.push_back(L"\\");
        while (i < path.size() && is_separator(path[i])) ++i;
    }
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && !is_separator(path[j])) ++j;
        const std::wstring_view part = path.substr(i, j - i);
        if (part != L".") out.push_back(part);
        i = j;
        while (i < path.size() && is_separator(path[i])) ++i;
    }
    return out;
}

}  // namespace

// An empty folder gives the name alone, with no separator that would turn it into a rooted path.
std::wstring join_path(std::wstring_view folder, std::wstring_view name) {
    std::wstring out(folder);
    if (!out.empty() && !is_separator(out.back())) out += L'\\';
    out += name;
    return out;
}

// "C:\a\b\" gives "C:\a", and "C:\a" gives "C:\". "C:\" itself is first trimmed to "C:", where no
// separator is left to cut at, so it has no parent.
std::optional<std::wstring> parent_path(std::wstring_view path) {
    size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1])) --end;
    const std::wstring_view trimmed = path.substr(0, end);
    const size_t cut = trimmed.find_last_of(L"\\/");
    if (cut == std::wstring_view::npos) return std::nullopt;
    std::wstring_view parent = trimmed.substr(0, cut);
    // "C:" alone is a drive, not a folder: keep its root separator.
    if (parent.size() == 2 && parent[1] == L':') return std::wstring(trimmed.substr(0, cut + 1));
    while (!parent.empty() && is_separator(parent.back())) parent.remove_suffix(1);
    if (parent.empty()) return std::nullopt;
    return std::wstring(parent);
}

bool same_path(std::wstring_view a, std::wstring_view b) { return components(a) == components(b); }

}  // namespace kavri::admin
