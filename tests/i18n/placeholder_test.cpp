/*
 * Checks how {name} marks in a message are filled, first on small templates and then on texts from
 * both catalogs. A mark without a matching argument stays in the text as written, so a missing
 * argument is visible in the result and is not an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/i18n/catalog.h"

using namespace kavri;

namespace {

TEST(Placeholders, FillsByNameWithoutEscapes) {
    const std::vector<MessageArg> code5 = {arg("code", uint64_t(5))};
    struct Case {
        std::string tmpl;
        std::vector<MessageArg> args;
        std::string expected;
    };
    // Braces cannot be escaped: in "{{code}}" the inner mark is filled and the outer pair stays,
    // which gives "{5}". In "{a{code}" the first brace opens no known name, so it is copied and
    // the mark at the second brace is still found, giving "{a5". Numbers are written in plain
    // decimal.
    const std::vector<Case> cases = {
        {"{error} ({code})", {arg("error", "x"), arg("code", uint64_t(5))}, "x (5)"},
        {"{error} ({code})", code5, "{error} (5)"},
        {"{{code}}", code5, "{5}"},
        {"{code", code5, "{code"},
        {"{}", code5, "{}"},
        {"{}", {arg("", "empty")}, "empty"},
        {"{a{code}", code5, "{a5"},
        {"}{code}{", code5, "}5{"},
        {"{code}{code}", code5, "55"},
        {"no braces", code5, "no braces"},
        {"", code5, ""},
        {"{Code}", code5, "{Code}"},  // names are exact
        {"{ code }", code5, "{ code }"},
        {"{code}", {arg("code", uint64_t(0))}, "0"},
        {"{code}", {arg("code", uint64_t(4294967295u))}, "4294967295"},
        // The first argument of a name wins; an inserted value is never scanned again.
        {"{x}", {arg("x", "first"), arg("x", "second")}, "first"},
        {"{x}|{y}", {arg("x", "{y}"), arg("y", "2")}, "{y}|2"},
        {"错误：{error}（{code}）", {arg("error", "拒绝"), arg("code", uint64_t(5))}, "错误：拒绝（5）"},
        {"{error}", {}, "{error}"},
    };
    for (const Case& c : cases) EXPECT_EQ(fill_placeholders(c.tmpl, c.args), c.expected) << c.tmpl;
}

TEST(Placeholders, CatalogTextsOfBothLanguages) {
    const std::vector<MessageArg> args = {arg("error", "x"), arg("code", uint64_t(5))};
    // One argument list serves both languages because values are tied to names, not positions; the
    // full-width parentheses come from the zh-CN text.
    EXPECT_EQ(fill_placeholders(lookup_message(Locale::EnUs, "service.osError"), args), "x (5)");
    EXPECT_EQ(fill_placeholders(lookup_message(Locale::ZhCn, "service.osError"), args), "x（5）");
    EXPECT_EQ(fill_placeholders(lookup_message(Locale::EnUs, "taskManager.registryCallFailed"),
                                {arg("api", "RegSetValueExW"), arg("error", "denied")}),
              "RegSetValueExW failed: denied");
    EXPECT_EQ(fill_placeholders(lookup_message(Locale::ZhCn, "taskManager.refused.withCause"),
                                {arg("error", "a"), arg("cause", "b")}),
              "a。b");
}

}  // namespace
