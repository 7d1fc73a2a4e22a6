#pragma once
// The environment in which Windows opens a program with its caller's rights although the
// program's manifest asks for more: the compatibility layer RunAsInvoker.
#include <string>
#include <string_view>

namespace kavri::launcher {

// A Unicode environment block ("NAME=value" entries, each NUL-terminated, then one more NUL) with
// RunAsInvoker among the layers of __COMPAT_LAYER. Every other entry is kept as it is, and so are
// the other layers, in their order; RunAsAdmin and RunAsHighest, which ask for the opposite, and
// a RunAsInvoker already there are dropped, and RunAsInvoker goes last.
std::wstring with_run_as_invoker(std::wstring_view block);

// The launcher's own environment block in the same form; empty when Windows gives none.
std::wstring own_environment_block();

}  // namespace kavri::launcher
