#pragma once
// A reader for JSON texts whose shape the caller already knows: every position expects one type,
// so nothing is ever skipped. White space is only space, tab, line feed and carriage return.
#include <cstdint>
#include <string>
#include <string_view>

namespace kavri::taskmgr {

class StrictJson {
public:
    explicit StrictJson(std::string_view text) : text_(text) {}

    // Skips white space, then takes the structural character c if it comes next.
    bool take(char c);
    // Skips white space and tells whether the next character is c (taking nothing).
    bool next_is(char c);
    // Skips white space and tells whether the text has ended.
    bool at_end();

    bool null();
    bool boolean(bool& out);
    // A string with its escapes decoded; valid UTF-8 only, no raw control characters.
    bool string(std::string& out);
    // Plain decimal digits only (no sign, fraction or exponent, no leading zero), at most max.
    bool unsigned_integer(uint64_t max, uint64_t& out);
    // The same, from 0 to 4294967295.
    bool u32(uint32_t& out);

    // After "{" was taken: each member's name is handed to `member`, which must read the value.
    // An empty object is handed nothing.
    template <class F>
    bool members(F&& member) {
        if (take('}')) return true;
        for (;;) {
            std::string name;
            if (!next_is('"') || !string(name) || !take(':') || !member(name)) return false;
            if (take(',')) continue;
            return take('}');
        }
    }

private:
    void skip_space();
    bool literal(std::string_view word);
    bool hex4(uint32_t& out);

    std::string_view text_;
    size_t pos_ = 0;
};

// For a member handler: marks the member as seen; false when it was seen before, which refuses
// a name that occurs twice.
inline bool first_time(bool& seen) {
    if (seen) return false;
    seen = true;
    return true;
}

}  // namespace kavri::taskmgr
