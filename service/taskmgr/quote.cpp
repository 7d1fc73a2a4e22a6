#include "service/taskmgr/quote.h"

namespace kavri::taskmgr {

namespace {

// Both special characters are ASCII, so one walk serves UTF-8 bytes and UTF-16 units alike.
template <class Char>
std::basic_string<Char> quote(std::basic_string_view<Char> arg) {
    std::basic_string<Char> out;
    out.reserve(arg.size() + 2);
    out.push_back(Char('"'));
    size_t backslashes = 0;
    for (Char c : arg) {
        if (c == Char('\\')) {
            ++backslashes;
            continue;
        }
        // Backslashes count only in front of a quote: there each one is doubled and the quote
        // escaped.
        out.append(c == Char('"') ? 2 * backslashes + 1 : backslashes, Char('\\'));
        out.push_back(c);
        backslashes = 0;
    }
    // The closing quote follows: a trailing run is doubled so it stays literal.
    out.append(2 * backslashes, Char('\\'));
    out.push_back(Char('"'));
    return out;
}

}  // namespace

std::string quote_argument(std::string_view arg) { return quote(arg); }
std::wstring quote_argument(std::wstring_view arg) { return quote(arg); }

}  // namespace kavri::taskmgr
