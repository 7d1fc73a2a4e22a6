#include "launcher/invoker_environment.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

namespace kavri::launcher {
namespace {

constexpr std::wstring_view kLayerVariable = L"__COMPAT_LAYER=";
constexpr std::wstring_view kRunAsInvoker = L"RunAsInvoker";
// The run levels: one stands at a time, and RunAsInvoker is put back once, last.
constexpr std::wstring_view kRunLevels[] = {L"RunAsAdmin", L"RunAsHighest", kRunAsInvoker};

wchar_t ascii_upper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - (L'a' - L'A') : c; }

// Windows compares variable and layer names without regard to case.
bool same_name(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

bool is_layer_entry(std::wstring_view entry) {
    return entry.size() >= kLayerVariable.size() &&
           same_name(entry.substr(0, kLayerVariable.size()), kLayerVariable);
}

bool is_run_level(std::wstring_view layer) {
    for (auto level : kRunLevels) {
        if (same_name(layer, level)) return true;
    }
    return false;
}

// Layers are separated by blanks.
void keep_layers(std::wstring_view value, std::wstring& kept) {
    size_t pos = 0;
    while (pos < value.size()) {
        const size_t end = std::min(value.find(L' ', pos), value.size());
        const std::wstring_view layer = value.substr(pos, end - pos);
        if (!layer.empty() && !is_run_level(layer)) {
            kept += layer;
            kept += L' ';
        }
        pos = end + 1;
    }
}

}  // namespace

std::wstring with_run_as_invoker(std::wstring_view block) {
    std::wstring out;
    std::wstring layers;
    size_t pos = 0;
    while (pos < block.size() && block[pos] != L'\0') {
        const size_t end = std::min(block.find(L'\0', pos), block.size());
        const std::wstring_view entry = block.substr(pos, end - pos);
        if (is_layer_entry(entry)) {
            keep_layers(entry.substr(kLayerVariable.size()), layers);
        } else {
            out += entry;
            out += L'\0';
        }
        pos = end + 1;
    }
    out += kLayerVariable;
    out += layers;
    out += kRunAsInvoker;
    out += L'\0';
    out += L'\0';
    return out;
}

std::wstring own_environment_block() {
    wchar_t* strings = ::GetEnvironmentStringsW();
    if (!strings) return {};
    const wchar_t* p = strings;
    while (*p) p += wcslen(p) + 1;
    std::wstring block(strings, static_cast<size_t>(p - strings) + 1);  // the final NUL too
    ::FreeEnvironmentStringsW(strings);
    return block;
}

}  // namespace kavri::launcher
