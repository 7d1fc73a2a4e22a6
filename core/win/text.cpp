/*
 * Converts between UTF-8 and UTF-16 one Unicode scalar value at a time: a decoder reads a value
 * and advances the index, and an appender writes it in the other encoding. The strict conversions
 * stop at the first bad sequence, while widen and narrow put U+FFFD in its place. Both rely on a
 * decoder leaving the index unchanged when it fails.
 */
#include "core/win/text.h"

namespace kavri::win {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at text[i]; returns false for invalid UTF-8.
bool decode_utf8(std::string_view text, size_t& i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    }
    int len;
    char32_t cp;
    // The smallest value that needs this length; anything below it is an overlong form. The bytes
    // C0 80 decode to 0, which is less than 0x80, and are refused.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text is invalid; this also keeps the loop inside the
    // view.
    if (i + len > text.size()) return false;
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        // Each following byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out = cp;
    i += len;
    return true;
}

// Decodes one scalar value at text[i]; returns false for an unpaired surrogate.
bool decode_utf16(std::wstring_view text, size_t& i, char32_t& out) {
    const char32_t u = static_cast<char16_t>(text[i]);
    if (u < 0xD800 || u > 0xDFFF) {
        out = u;
        ++i;
        return true;
    }
    // A low surrogate cannot come first, and a high one needs a unit after it.
    if (u >= 0xDC00 || i + 1 >= text.size()) return false;
    const char32_t lo = static_cast<char16_t>(text[i + 1]);
    if (lo < 0xDC00 || lo > 0xDFFF) return false;
    // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    out = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
    i += 2;
    return true;
}

// The reverse of decode_utf16: 0x1F600 less 0x10000 is 0xF600, which splits into 0x3D and 0x200
// and so gives D83D DE00. A surrogate value would be written as it stands, but the decoders never
// produce one.
void append_utf16(std::wstring& s, char32_t cp) {
    if (cp < 0x10000) {
        s += static_cast<wchar_t>(cp);
    } else {
        cp -= 0x10000;
        s += static_cast<wchar_t>(0xD800 + (cp >> 10));
        s += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

// The lead byte tells the length and the rest carry six bits each: 0x20AC becomes E2 82 AC. The
// value is not checked here.
void append_utf8(std::string& s, char32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

Result<std::string, uint32_t> to_utf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        if (!decode_utf16(text, i, cp)) return err(kInvalidText);
        append_utf8(out, cp);
    }
    return out;
}

Result<std::wstring, uint32_t> to_utf16(std::string_view text) {
    std::wstring out;
    // UTF-16 never needs more units than UTF-8 needs bytes, so this reservation is enough.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        if (!decode_utf8(text, i, cp)) return err(kInvalidText);
        append_utf16(out, cp);
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        if (!decode_utf8(text, i, cp)) return false;
    }
    return true;
}

std::wstring widen(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp;
        if (!decode_utf8(utf8, i, cp)) {
            cp = kReplacement;
            // Steps over one byte only, so that decoding can resume at the next one. A sequence
            // cut short after E2 82 therefore gives two replacement characters.
            ++i;
        }
        append_utf16(out, cp);
    }
    return out;
}

std::string narrow(std::wstring_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size();) {
        char32_t cp;
        if (!decode_utf16(utf16, i, cp)) {
            cp = kReplacement;
            // An unpaired surrogate is one unit, so the unit after it is still decoded on its own.
            ++i;
        }
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace kavri::win
