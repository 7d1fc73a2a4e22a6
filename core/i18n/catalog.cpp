/*
 * Turns message keys into text in the process's language and fills in named arguments. An embedded
 * JSON document is checked, parsed and flattened into a map; a lookup tries the current language,
 * then zh-CN, then gives back the key. The locale and both catalogs are process-wide and set up on
 * first use, so no start-up call is needed. Lookups return views into those maps or into the
 * caller's key, while the localized functions return strings of their own.
 */
#include "core/i18n/catalog.h"

#include <windows.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "core/i18n/documents.h"

namespace kavri {

MessageArg arg(std::string name, std::string value) { return {std::move(name), std::move(value)}; }
MessageArg arg(std::string name, uint64_t value) { return {std::move(name), std::to_string(value)}; }

// ---- locale ----

namespace {

// Folds only A to Z, so the answer does not depend on the user's regional settings: "EN-us" equals
// "en-US".
bool equals_ascii_nocase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'A' && x <= L'Z') x = wchar_t(x - L'A' + L'a');
        if (y >= L'A' && y <= L'Z') y = wchar_t(y - L'A' + L'a');
        if (x != y) return false;
    }
    return true;
}

// A high surrogate must be followed directly by a low one, and the pair is consumed together;
// either kind standing alone makes the text invalid.
bool is_valid_utf16(std::wstring_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        wchar_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::optional<std::wstring> locale_variable() {
    std::wstring value(64, L'\0');
    for (;;) {
        // On success the result excludes the terminating null and is below the buffer size; when
        // the buffer is too small it is the size needed, null included. A value of 100 characters
        // first returns 101, the buffer grows to 101, and the next call returns 100. The loop also
        // covers a variable that grows between calls.
        DWORD n = ::GetEnvironmentVariableW(L"KAVRI_LOCALE", value.data(), DWORD(value.size()));
        if (n == 0) return std::nullopt;  // unset, or set to nothing: the Windows rule decides
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

constexpr int kUndecided = -1;
// An int rather than a Locale, since it needs a third state beside 0 and 1.
std::atomic<int> g_locale{kUndecided};

}  // namespace

Locale decide_locale(const std::optional<std::wstring>& variable, uint16_t ui_language) {
    if (variable && is_valid_utf16(*variable)) {
        if (equals_ascii_nocase(*variable, L"en-US")) return Locale::EnUs;
        if (equals_ascii_nocase(*variable, L"zh-CN")) return Locale::ZhCn;
    }
    // The low ten bits of a language identifier are the primary language, the rest the region:
    // 0x0804 and 0x0404 both give 4, Chinese, while 0x0409 gives 9 and so en-US. A variable that
    // is malformed or names another locale ends up here too.
    return (ui_language & 0x3FF) == LANG_CHINESE ? Locale::ZhCn : Locale::EnUs;
}

Locale current_locale() {
    int decided = g_locale.load(std::memory_order_acquire);
    // Threads arriving together may each decide and store. They work from the same process
    // environment and user setting, so they normally store the same value and no lock is taken.
    if (decided == kUndecided) {
        decided = int(decide_locale(locale_variable(), ::GetUserDefaultUILanguage()));
        g_locale.store(decided, std::memory_order_release);
    }
    return Locale(decided);
}

// ---- catalogs ----

namespace {

constexpr size_t kMaxDepth = 128;

// Validates a document before it is built: refuses nesting deeper than the limit as soon as it
// is seen, so a hostile depth never becomes a tree.
struct DepthCheck : nlohmann::json::json_sax_t {
    size_t depth = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Objects and arrays share one counter. Level 128 passes; level 129 returns false, which makes
    // the parser stop at once.
    bool start_object(std::size_t) override { return ++depth <= kMaxDepth; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return ++depth <= kMaxDepth; }
    bool end_array() override { return --depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

}  // namespace

MessageCatalog build_catalog(std::string_view document) {
    MessageCatalog catalog;
    // A byte-order mark is no JSON white space.
    if (document.substr(0, 3) == "\xEF\xBB\xBF") return catalog;
    DepthCheck check;
    if (!nlohmann::json::sax_parse(document.begin(), document.end(), &check)) return catalog;
    // The second pass builds the tree, with exceptions turned off, so a failure appears as a
    // discarded value and the catalog stays empty.
    nlohmann::json value = nlohmann::json::parse(document.begin(), document.end(), nullptr, false);
    if (value.is_discarded()) return catalog;
    flatten_catalog(std::string(), value, catalog);
    return catalog;
}

// Recurses once per nesting level, so a caller other than build_catalog must limit the depth
// itself. {"service":{"timeout":"x"}} is stored as "service.timeout". Numbers, booleans, nulls and
// arrays are skipped without an error.
void flatten_catalog(const std::string& prefix, const nlohmann::json& value, MessageCatalog& catalog) {
    if (value.is_string()) {
        // Two paths can spell one key, and the later visit wins: in {"a":{"b":"1"},"a.b":"2"} the
        // name "a" sorts before "a.b", so "2" remains.
        catalog.insert_or_assign(prefix, value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        // The object's map is ordered by byte comparison of names and kept the last duplicate.
        for (const auto& [name, member] : value.items()) {
            flatten_catalog(prefix.empty() ? name : prefix + "." + name, member, catalog);
        }
    }
}

std::string_view catalog_document(Locale locale) {
    return locale == Locale::EnUs ? kEnUsDocument : kZhCnDocument;
}

const MessageCatalog& load_catalog(Locale locale) {
    // Function statics: each built once, on first use, under the compiler's once-only guard.
    if (locale == Locale::EnUs) {
        static const MessageCatalog en_us = build_catalog(kEnUsDocument);
        return en_us;
    }
    static const MessageCatalog zh_cn = build_catalog(kZhCnDocument);
    return zh_cn;
}

namespace {

// The returned view points into the map's own string and is valid only while the catalog lives and
// that entry is unchanged.
std::optional<std::string_view> find_text(const MessageCatalog& catalog, std::string_view key) {
    auto it = catalog.find(std::string(key));
    if (it == catalog.end()) return std::nullopt;
    return std::string_view(it->second);
}

}  // namespace

// The zh-CN catalog is loaded only when the first lookup misses, so an en-US process may run
// without building it. If both miss, the result is the caller's own key, which must outlive the
// returned view.
std::string_view lookup_message(Locale locale, std::string_view key) {
    if (auto text = find_text(load_catalog(locale), key)) return *text;
    if (auto text = find_text(load_catalog(Locale::ZhCn), key)) return *text;
    return key;
}

std::string_view lookup_in(const MessageCatalog& primary, const MessageCatalog& fallback,
                           std::string_view key) {
    if (auto text = find_text(primary, key)) return *text;
    if (auto text = find_text(fallback, key)) return *text;
    return key;
}

std::string localized_text(std::string_view key) {
    return std::string(lookup_message(current_locale(), key));
}

std::string localized_format(std::string_view key, const std::vector<MessageArg>& args) {
    return fill_placeholders(lookup_message(current_locale(), key), args);
}

// Inserted values are not scanned again, so braces in an error text stay as they are: "{error}
// ({code})" with error "bad {code}" and code "5" gives "bad {code} (5)". A closing brace without
// an opening one is copied as plain text.
std::string fill_placeholders(std::string_view tmpl, const std::vector<MessageArg>& args) {
    std::string out;
    out.reserve(tmpl.size() + 16);
    std::string_view rest = tmpl;
    for (;;) {
        size_t open = rest.find('{');
        if (open == std::string_view::npos) {
            out.append(rest);
            return out;
        }
        out.append(rest.substr(0, open));
        size_t close = rest.find('}', open + 1);
        if (close != std::string_view::npos) {
            std::string_view name = rest.substr(open + 1, close - open - 1);
            const MessageArg* found = nullptr;
            for (const MessageArg& a : args) {
                if (a.name == name) {
                    found = &a;
                    break;
                }
            }
            if (found) {
                out.append(found->value);
                rest = rest.substr(close + 1);
                continue;
            }
        }
        // No closing brace, or no argument of that name: the brace is plain text and the scan
        // goes on right after it.
        out.push_back('{');
        // Moving on by one character rather than past the closing brace keeps later placeholders
        // alive: in "{x {code}" the name "x {code" is unknown, yet the scan then finds "{code}"
        // and fills it.
        rest = rest.substr(open + 1);
    }
}

}  // namespace kavri
