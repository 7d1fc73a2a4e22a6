#pragma once
// The message catalog: two embedded documents (zh-CN, en-US) flattened on first use into dotted
// keys. Nothing here fails: every lookup yields a text.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavri {

enum class Locale { ZhCn = 0, EnUs = 1 };

using MessageCatalog = std::unordered_map<std::string, std::string>;

// One named placeholder argument; value is already in its text form.
struct MessageArg {
    std::string name;
    std::string value;
};
MessageArg arg(std::string name, std::string value);
MessageArg arg(std::string name, uint64_t value);  // decimal

// The locale of the process: decided on the first call, then fixed.
Locale current_locale();
// The locale rule: the value of "KAVRI_LOCALE" (nullopt when unset) when it names en-US or
// zh-CN, ASCII case ignored; else Chinese UI languages give zh-CN, every other en-US.
Locale decide_locale(const std::optional<std::wstring>& variable, uint16_t ui_language);

// The embedded document of a language.
std::string_view catalog_document(Locale locale);
// The flat catalog of a language, built once per process on first use.
const MessageCatalog& load_catalog(Locale locale);
// A document as a flat catalog; empty when it does not parse (only JSON white space may follow
// the value, nesting at most 128 deep).
MessageCatalog build_catalog(std::string_view document);
// Adds the texts under a value: keys are member names joined by full stops, members visited in
// byte order of their names.
void flatten_catalog(const std::string& prefix, const nlohmann::json& value, MessageCatalog& catalog);

// The text of the key in that locale, else in zh-CN, else the key itself.
std::string_view lookup_message(Locale locale, std::string_view key);
// The same rule over catalogs given.
std::string_view lookup_in(const MessageCatalog& primary, const MessageCatalog& fallback,
                           std::string_view key);
std::string localized_text(std::string_view key);
std::string localized_format(std::string_view key, const std::vector<MessageArg>& args);
// Fills "{name}" placeholders from the first argument of that name; no escape syntax.
std::string fill_placeholders(std::string_view tmpl, const std::vector<MessageArg>& args);

}  // namespace kavri
