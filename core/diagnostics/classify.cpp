/*
 * Finds the reason in stages, from the most exact evidence to the vaguest. classify_error_text
 * makes a lower-cased copy of the start of the message, and every later search runs on that copy,
 * so the patterns here need only small letters. A written "os error N" wins, then an HRESULT that
 * wraps a Win32 code, then another failure HRESULT, then a table of phrases, and last a fixed
 * sentence. Win32 numbers from the first two stages meet in win32_kind, so both spellings of one
 * failure give the same log reason.
 */
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "core/diagnostics/error_text.h"

namespace kavri {

namespace {

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
    return unsigned(c - 'A' + 10);
}

constexpr size_t kScanLimit = 4096;  // characters, not bytes

// The first 4096 characters, ASCII capitals made small; a character starts at every byte that is
// not a UTF-8 continuation byte.
std::string lowered_head(std::string_view text) {
    std::string out;
    // A well-formed UTF-8 character has at most four bytes, so this covers the largest normal
    // result. It is only a reservation: stray continuation bytes are not counted as characters,
    // and the string grows if they exceed it.
    out.reserve(std::min(text.size(), kScanLimit * 4));
    size_t chars = 0;
    for (char c : text) {
        // The count changes only at the first byte of a character, so the cut falls just before
        // character 4097 and does not split a multi-byte sequence.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++chars > kScanLimit) break;
        out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    return out;
}

// The code of the first "os error N" whose word stands alone and whose digits fit 32 bits.
std::optional<uint32_t> code_in_words(std::string_view text) {
    constexpr std::string_view words = "os error ";
    for (size_t pos = text.find(words); pos != std::string_view::npos; pos = text.find(words, pos + 1)) {
        // The word must not be the tail of a longer one: in "videos error 5" the match is preceded
        // by "e", so it is passed over and the search goes on.
        if (pos > 0 && is_ascii_alnum(text[pos - 1])) continue;
        size_t i = pos + words.size();
        uint64_t value = 0;
        size_t digits = 0;
        bool fits = true;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            value = value * 10 + unsigned(text[i] - '0');
            // 4294967295 still fits and 4294967296 does not. Pinning the value just above the
            // limit keeps a very long run of digits from wrapping round 64 bits and looking small
            // again, since the next step multiplies it by ten and it is pinned once more.
            if (value > 0xFFFFFFFFull) fits = false, value = 0x100000000ull;  // stays too large
        }
        // A minus sign is no digit, so "os error -5" counts as having no number, and a later
        // occurrence may still supply the code.
        if (digits == 0 || !fits) continue;
        return uint32_t(value);
    }
    return std::nullopt;
}

// The first failure HRESULT for which `accept` holds.
template <class Accept>
std::optional<uint32_t> first_hresult(std::string_view text, Accept accept) {
    for (size_t pos = text.find("0x"); pos != std::string_view::npos; pos = text.find("0x", pos + 1)) {
        // A rejected candidate does not end the search; the scan resumes one character further on,
        // so a later HRESULT in the same message can still match.
        if (auto h = find_hresult(text, pos); h && accept(*h)) return h;
    }
    return std::nullopt;
}

struct Keyword {
    std::string_view contains;
    const char* reason;
};
// The first matching row wins, so order decides mixed messages: "connection timed out" gives
// "timeout" because that row stands before "connection". Entries must be lower case to match the
// lowered text, and they match inside words, so "cancel" also covers "canceled" and
// "cancellation".
constexpr Keyword kKeywords[] = {
    {"access denied", "access denied"},
    {"access is denied", "access denied"},
    {"permission denied", "access denied"},
    {"timed out", "timeout"},
    {"timeout", "timeout"},
    {"cancel", "cancelled"},
    {"signature", "signature or certificate validation failed"},
    {"certificate", "signature or certificate validation failed"},
    {"not found", "not found"},
    {"does not exist", "not found"},
    {"network", "network error"},
    {"connection", "network error"},
    {"http", "network error"},
    {"dns", "network error"},
    {"invalid", "invalid or unsupported data"},
    {"unsupported", "invalid or unsupported data"},
    {"incompatible", "invalid or unsupported data"},
};

}  // namespace

// The results are string literals, so the pointers stay valid for the life of the process. A code
// with no row gives nullopt, which lets the caller print the bare number.
std::optional<const char*> win32_kind(uint32_t code) {
    switch (code) {
        case 2: case 3: case 1060: return "not found";
        case 5: return "access denied";
        case 13: case 87: return "invalid or unsupported data";
        case 32: case 33: case 170: return "in use";
        case 80: case 183: return "already exists";
        case 109: case 232: case 233: return "pipe closed";
        case 121: case 258: case 1460: case 10060: case 12002: return "timeout";
        case 1223: return "cancelled";
        case 10061: case 11001: case 12007: case 12029: return "network error";
        default: return std::nullopt;
    }
}

// The caller must pass a position where "0x" stands, because those two characters are skipped
// without a check. The digits on either side are checked here, so a piece of a longer word or
// number is refused.
std::optional<uint32_t> find_hresult(std::string_view text, size_t pos) {
    if (pos > 0 && pos <= text.size() && is_ascii_alnum(text[pos - 1])) return std::nullopt;
    size_t start = pos + 2;
    if (start + 8 > text.size()) return std::nullopt;
    uint32_t h = 0;
    for (size_t i = start; i < start + 8; ++i) {
        if (!is_hex(text[i])) return std::nullopt;
        // Each digit moves the earlier ones up four bits, so exactly eight digits fill the 32 bits
        // and nothing is shifted out.
        h = (h << 4) | hex_value(text[i]);
    }
    // A ninth hexadecimal digit means a longer number, such as a 64-bit address, whose first half
    // must not be taken for an HRESULT.
    if (start + 8 < text.size() && is_hex(text[start + 8])) return std::nullopt;
    // The top bit marks failure in an HRESULT; 0x00000001 is a success code and is refused.
    if ((h & 0x80000000u) == 0) return std::nullopt;
    return h;
}

std::string classify_error_text(std::string_view text) {
    const std::string lowered = lowered_head(text);
    std::optional<uint32_t> code = code_in_words(lowered);
    if (!code) {
        // 0x80070005 has 0x8007 in its upper half, so its lower half, 5, is used and the result
        // reads "access denied (os error 5)". HRESULTs of other facilities are stepped over here,
        // even when they come first in the text.
        if (auto h = first_hresult(lowered, [](uint32_t v) { return (v >> 16) == 0x8007u; })) code = *h & 0xFFFFu;
    }
    // The test is for presence, not for a nonzero value: "os error 0" is a found code and is
    // reported as such.
    if (code) {
        if (auto kind = win32_kind(*code)) return std::string(*kind) + " (os error " + std::to_string(*code) + ")";
        return "os error " + std::to_string(*code);
    }
    // No Win32 code was found by now, so what matches here belongs to another facility, for
    // example 0x80004005, and is logged whole.
    if (auto h = first_hresult(lowered, [](uint32_t) { return true; })) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "hresult 0x%08x", unsigned(*h));
        return buf;
    }
    for (const Keyword& k : kKeywords) {
        if (lowered.find(k.contains) != std::string::npos) return k.reason;
    }
    return "operation failed";
}

}  // namespace kavri
