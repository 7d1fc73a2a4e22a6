/*
 * Checks the message catalog from two sides: the embedded en-US and zh-CN documents, which must
 * cover the same keys, and the builder that turns JSON text into a flat map. Nested objects become
 * dotted names, so {"a": {"b": "x"}} is stored as "a.b". A document that cannot be parsed gives an
 * empty catalog instead of an error. A lookup then goes on to the zh-CN catalog, and a key found
 * in neither comes back as its own text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/i18n/catalog.h"

using namespace kavri;

namespace {

// Every key that the two programs pass.
const char* const kProgramKeys[] = {
    "service.unsafePath", "admin.outdated", "service.canceled", "service.timeout", "service.osError",
    "taskManager.alertTitle", "taskManager.recordTooLong", "taskManager.recordCorrupt",
    "taskManager.recordMismatch", "taskManager.noSystemDirectory", "taskManager.detachFailed",
    "taskManager.noStandardToken", "taskManager.noShell", "taskManager.wrongAccount", "taskManager.uiTimeout",
    "taskManager.uiExited", "taskManager.uiNoResponse", "taskManager.recordMissing", "taskManager.notActive",
    "taskManager.helperNotStarted", "taskManager.helperBusy", "taskManager.helperFailed",
    "taskManager.registryCallFailed", "taskManager.valueTooLong", "taskManager.entryChangeFailed",
    "taskManager.refused.blocked", "taskManager.refused.permissions", "taskManager.refused.withCause",
    "taskManager.probeRecordInvalid", "taskManager.probeModified", "taskManager.probeLeftoverFailed",
    "taskManager.restoreNeedsAdmin", "taskManager.everythingMissing", "taskManager.verifyFailed",
    "taskManager.changedBeforeRestore", "taskManager.modified", "taskManager.launcherKept",
};

// A multiset keeps repeats, so a text that uses {code} twice differs from one that uses it once.
// The search goes on one character after each opening brace, so "{a{code}" yields both "{a{code}"
// and "{code}". A brace that is never closed adds nothing.
std::multiset<std::string> placeholders(const std::string& text) {
    std::multiset<std::string> names;
    for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        size_t close = text.find('}', open);
        if (close != std::string::npos) names.insert(text.substr(open, close - open + 1));
    }
    return names;
}

TEST(EmbeddedCatalog, BothDocumentsHoldEveryProgramKeyWithTheSamePlaceholders) {
    const MessageCatalog& en = load_catalog(Locale::EnUs);
    const MessageCatalog& zh = load_catalog(Locale::ZhCn);
    // Equal sizes together with the lookups below rule out surplus keys as well as missing ones. A
    // new message therefore has to go into both documents and into kProgramKeys.
    EXPECT_EQ(en.size(), std::size(kProgramKeys));
    EXPECT_EQ(zh.size(), std::size(kProgramKeys));
    for (const char* key : kProgramKeys) {
        ASSERT_TRUE(en.count(key)) << key;
        ASSERT_TRUE(zh.count(key)) << key;
        // A text that reads the same in both languages fails here.
        EXPECT_NE(en.at(key), zh.at(key)) << key;
        EXPECT_EQ(placeholders(en.at(key)), placeholders(zh.at(key))) << key;
    }
}

TEST(EmbeddedCatalog, LooksUpTextsOfEachLanguage) {
    // The exact wording is pinned, so a change to one of these texts must be repeated here.
    EXPECT_EQ(lookup_message(Locale::EnUs, "taskManager.uiTimeout"), "The Kavri window wasn't ready within 10 seconds");
    EXPECT_EQ(lookup_message(Locale::ZhCn, "taskManager.uiTimeout"), "Kavri 界面未在 10 秒内就绪");
    EXPECT_EQ(lookup_message(Locale::EnUs, "taskManager.alertTitle"), "Kavri Task Manager Replacement");
    EXPECT_EQ(lookup_message(Locale::ZhCn, "taskManager.alertTitle"), "Kavri 任务管理器替换");
    EXPECT_EQ(lookup_message(Locale::ZhCn, "admin.outdated"),
              "管理员启动副本需要更新。请退出 Kavri，从新版程序打开后单击“修复授权”。");
    EXPECT_EQ(lookup_message(Locale::EnUs, "taskManager.refused.permissions"),
              "The registry access check failed; the current token wasn't granted the access required by this call");
}

TEST(EmbeddedCatalog, UnknownKeysAndSectionsGiveTheKey) {
    for (Locale locale : {Locale::EnUs, Locale::ZhCn}) {
        // "taskManager" and "taskManager.refused" are objects on the way to texts, not texts
        // themselves. The last three differ from a real key only in letter case or by an extra
        // dot, which shows that keys are matched exactly.
        for (const char* key : {"taskManager.noSuchKey", "taskManager.refused", "taskManager", "", "TASKMANAGER.uiTimeout",
                                "taskManager.uiTimeout.", "taskManager..uiTimeout"})
            EXPECT_EQ(lookup_message(locale, key), key);
    }
    // The result is the same whichever locale this process has chosen.
    EXPECT_EQ(localized_text("taskManager.noSuchKey"), "taskManager.noSuchKey");
}

TEST(CatalogBuild, UnparsableDocumentFallsBackToZhCn) {
    const MessageCatalog zh = build_catalog(catalog_document(Locale::ZhCn));
    const std::string en_doc(catalog_document(Locale::EnUs));
    // A byte-order mark in front and a form feed behind make the document invalid too: JSON white
    // space is only space, tab, carriage return and line feed.
    for (const std::string& broken : {en_doc + "x", en_doc + "\f", en_doc + "{}", en_doc.substr(0, en_doc.size() / 2),
                                      "\xEF\xBB\xBF" + en_doc, std::string()}) {
        const MessageCatalog en = build_catalog(broken);
        // Nothing read before the error is kept, so half a document does not give half a catalog.
        EXPECT_TRUE(en.empty());
        EXPECT_EQ(lookup_in(en, zh, "taskManager.uiTimeout"), "Kavri 界面未在 10 秒内就绪");
        EXPECT_EQ(lookup_in(en, zh, "taskManager.none"), "taskManager.none");
    }
    // JSON white space after the value is fine.
    EXPECT_EQ(build_catalog(en_doc + " \t\r\n").size(), std::size(kProgramKeys));
}

TEST(CatalogBuild, StoresOnlyTextsUnderObjects) {
    const MessageCatalog c = build_catalog(R"({"a": {"b": "x", "c": 1, "d": ["y", {"z": "w"}], "e": null, "f": true}})");
    // Only "b" counts. Numbers, null and booleans are skipped, and an array is skipped with
    // everything inside it, so "w" is not stored although it sits under an object.
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c.at("a.b"), "x");
    EXPECT_TRUE(build_catalog(R"(["x"])").empty());
    EXPECT_TRUE(build_catalog("5").empty());
}

TEST(CatalogBuild, LaterMembersInByteOrderWin) {
    // "a" is visited before "a.b", so the dotted name wins whichever comes first in the text.
    for (const char* doc : {R"({"a.b": "x", "a": {"b": "y"}})", R"({"a": {"b": "y"}, "a.b": "x"})"}) {
        const MessageCatalog c = build_catalog(doc);
        ASSERT_EQ(c.size(), 1u) << doc;
        EXPECT_EQ(c.at("a.b"), "x") << doc;
    }
    // Of a name given twice in one object, the last value stays.
    EXPECT_EQ(build_catalog(R"({"k": "first", "k": "last"})").at("k"), "last");
    // The later "k" replaces the whole earlier object, so no "k.x" is left beside it.
    EXPECT_EQ(build_catalog(R"({"k": {"x": "1"}, "k": "last"})").size(), 1u);
    // Letter case and escapes are part of a name; names are not escaped again.
    const MessageCatalog c = build_catalog(R"({"K": "upper", "k": "lower", "\u00e9": {"\"": "q"}})");
    EXPECT_EQ(c.at("K"), "upper");
    EXPECT_EQ(c.at("k"), "lower");
    EXPECT_EQ(c.at("\xC3\xA9.\""), "q");
}

// Builds objects nested exactly depth levels deep, with depth - 1 wrappers around the innermost
// one: nested(2) is {"n":{"t":"deep"}}. A depth of 0 gives the same text as 1.
std::string nested(size_t depth) {
    std::string doc;
    for (size_t i = 1; i < depth; ++i) doc += "{\"n\":";
    doc += "{\"t\":\"deep\"}";
    for (size_t i = 1; i < depth; ++i) doc += "}";
    return doc;
}

TEST(CatalogBuild, NestingIsLimitedTo128) {
    EXPECT_EQ(build_catalog(nested(128)).size(), 1u);
    EXPECT_TRUE(build_catalog(nested(129)).empty());
    // Nesting this deep could exhaust the stack of a recursive reader that had no limit.
    EXPECT_TRUE(build_catalog(nested(100000)).empty());
    EXPECT_TRUE(build_catalog(std::string(129, '[') + std::string(129, ']')).empty());
}

TEST(CatalogBuild, RefusesWhatIsNotStrictJson) {
    // Lenient readers take some of these, such as the trailing comma, the note or the single
    // quotes. A refusal shows as an empty catalog.
    for (const char* doc : {R"({"a": "x",})", R"({"a": "x"} // note)", R"({'a': "x"})", "{\"a\": \"\xFF\"}",
                            R"({"a": "\ud800"})", "{\"a\": \"line\nbreak\"}", R"({"a": 1e999})"})
        EXPECT_TRUE(build_catalog(doc).empty()) << doc;
}

}  // namespace
