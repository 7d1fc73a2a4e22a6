#pragma once
// The message catalog: two embedded documents (zh-CN, en-US) flattened on first use into dotted
// keys. Nothing here fails: every lookup yields a text.
#include <cstdint>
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

Locale current_locale();
// The text of the key in that locale, else in zh-CN, else the key itself.
std::string_view lookup_message(Locale locale, std::string_view key);
std::string localized_text(std::string_view key);
std::string localized_format(std::string_view key, const std::vector<MessageArg>& args);
std::string fill_placeholders(std::string_view tmpl, const std::vector<MessageArg>& args);

}  // namespace kavri
