#include "service/taskmgr/strict_json.h"

#include <limits>

#include "core/win/text.h"

namespace kavri::taskmgr {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void StrictJson::skip_space() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++pos_;
    }
}

bool StrictJson::take(char c) {
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
        ++pos_;
        return true;
    }
    return false;
}

bool StrictJson::next_is(char c) {
    skip_space();
    return pos_ < text_.size() && text_[pos_] == c;
}

// Trailing white space is consumed first, so a text ending in a line feed still counts as ended.
bool StrictJson::at_end() {
    skip_space();
    return pos_ == text_.size();
}

bool StrictJson::literal(std::string_view word) {
    skip_space();
    if (text_.substr(pos_, word.size()) != word) return false;
    // "nullx" or "true1" is no literal: the next character must end the token. Nothing is taken
    // until then, so "truefalse" cannot be read as "false" by the next literal tried.
    const size_t end = pos_ + word.size();
    if (end < text_.size()) {
        const char c = text_[end];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c)) return false;
    }
    pos_ = end;
    return true;
}

bool StrictJson::null() { return literal("null"); }

bool StrictJson::boolean(bool& out) {
    if (literal("true")) {
        out = true;
        return true;
    }
    if (literal("false")) {
        out = false;
        return true;
    }
    return false;
}

// Skips no white space: the four digits, in either case, must follow directly. "00e9" gives 0xE9.
bool StrictJson::hex4(uint32_t& out) {
    // The subtraction cannot wrap, because the position never passes the end of the text.
    if (text_.size() - pos_ < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
        const char c = text_[pos_++];
        uint32_t d;
        if (is_digit(c)) d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        out = (out << 4) | d;
    }
    return true;
}

bool StrictJson::string(std::string& out) {
    // Cleared before anything can fail; after a refusal it may hold the part decoded so far.
    out.clear();
    if (!take('"')) return false;
    for (;;) {
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_++];
        if (c == '"') break;
        // Without the cast, a signed char would make bytes from 0x80 up negative, and non-ASCII
        // text would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos_ >= text_.size()) return false;
        const char e = text_[pos_++];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!hex4(cp)) return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low half alone
                // A high half must be followed at once by an escaped low half.
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low;
                    if (text_.substr(pos_, 2) != "\\u") return false;
                    pos_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                win::append_utf8(out, cp);
                break;
            }
            default: return false;
        }
    }
    // Escapes only ever produce whole sequences, so checking the decoded text finds every raw
    // byte that is not UTF-8.
    return win::is_valid_utf8(out);
}

bool StrictJson::unsigned_integer(uint64_t max, uint64_t& out) {
    skip_space();
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
    const size_t start = pos_;
    uint64_t value = 0;
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
        value = value * 10 + static_cast<uint64_t>(text_[pos_] - '0');
        if (value > max) return false;
        ++pos_;
    }
    // A single 0 is fine, while 07 and 00 are refused.
    if (text_[start] == '0' && pos_ - start > 1) return false;
    if (pos_ < text_.size()) {
        const char c = text_[pos_];
        // Refuses 1.5 and 1e3 here, so the digits before the sign are not returned as a whole
        // number.
        if (c == '.' || c == 'e' || c == 'E') return false;
    }
    out = value;
    return true;
}

bool StrictJson::u32(uint32_t& out) {
    uint64_t value;
    // The limit is checked after every digit, so 4294967296 fails on its tenth digit and the cast
    // below loses no bits.
    if (!unsigned_integer(std::numeric_limits<uint32_t>::max(), value)) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace kavri::taskmgr
