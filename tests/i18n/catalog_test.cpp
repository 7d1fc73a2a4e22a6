#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/i18n/catalog.h"

using namespace kavri;

namespace {

// Every key that the two programs pass, with its en-US and zh-CN text.
struct ProgramText {
    std::string_view key;
    std::string_view en_us;
    std::string_view zh_cn;
};
const ProgramText kProgramTexts[] = {
    {"service.unsafePath",
     "The owner, permissions or links of the service folder are unsafe; the operation was stopped",
     "服务目录的所有者、权限或链接不安全，已停止操作"},
    {"admin.outdated",
     "The administrator startup copy needs an update. Quit Kavri, open the new executable, then select Repair authorization.",
     "管理员启动副本需要更新。请退出 Kavri，从新版程序打开后单击“修复授权”。"},
    {"service.canceled",
     "Administrator permission was canceled; the service wasn't changed",
     "已取消管理员授权，未更改服务"},
    {"service.timeout",
     "The privileged service didn't respond in time; refresh the status to confirm the result",
     "特权服务响应超时，请刷新状态后确认操作结果"},
    {"service.osError",
     "{error} ({code})",
     "{error}（{code}）"},
    {"taskManager.alertTitle",
     "Kavri Task Manager Replacement",
     "Kavri 任务管理器替换"},
    {"taskManager.recordTooLong",
     "The recovery record is too long",
     "恢复记录过长"},
    {"taskManager.recordCorrupt",
     "The recovery record is corrupt; use the emergency recovery instructions",
     "恢复记录损坏，请使用应急恢复说明"},
    {"taskManager.recordMismatch",
     "The recovery record doesn't match this installation; the operation was stopped",
     "恢复记录与此安装不符，已停止操作"},
    {"taskManager.noSystemDirectory",
     "Couldn't locate the Windows system folder",
     "无法定位 Windows 系统目录"},
    {"taskManager.detachFailed",
     "Couldn't detach the debugger from the native launch: {error}",
     "原生启动脱离调试失败：{error}"},
    {"taskManager.noStandardToken",
     "Couldn't get a standard user token for the current account",
     "无法获得当前账户的标准权限令牌"},
    {"taskManager.noShell",
     "Couldn't find the desktop shell (Explorer) to start Kavri with standard user rights",
     "未找到桌面外壳（资源管理器），无法以标准权限启动 Kavri"},
    {"taskManager.wrongAccount",
     "The current account or permissions can't start the standard-user Kavri window",
     "当前账户或权限不适合启动标准权限界面"},
    {"taskManager.uiTimeout",
     "The Kavri window wasn't ready within 10 seconds",
     "Kavri 界面未在 10 秒内就绪"},
    {"taskManager.uiExited",
     "The interface process exited before completing the readiness handshake, with exit code {code}",
     "界面子进程在完成就绪握手前退出，退出码为 {code}"},
    {"taskManager.uiNoResponse",
     "The Kavri window didn't respond to the show request",
     "Kavri 界面未响应显示请求"},
    {"taskManager.recordMissing",
     "The recovery record is missing",
     "恢复记录缺失"},
    {"taskManager.notActive",
     "The replacement hasn't finished enabling",
     "替换尚未完成启用"},
    {"taskManager.helperNotStarted",
     "Couldn't start the administrator maintenance helper",
     "未能启动管理员维护助手"},
    {"taskManager.helperBusy",
     "The maintenance helper is still working; refresh the status and don't repeat the operation",
     "维护助手仍在处理，请刷新状态；不要重复操作"},
    {"taskManager.helperFailed",
     "The Task Manager setup didn't finish; check the maintenance helper's message and refresh the status",
     "任务管理器设置未完成，请查看维护助手提示并刷新状态"},
    {"taskManager.registryCallFailed",
     "{api} failed: {error}",
     "{api} 调用失败：{error}"},
    {"taskManager.valueTooLong",
     "The registry value is too long; the operation was stopped",
     "注册表值过长，已停止操作"},
    {"taskManager.entryChangeFailed",
     "Couldn't change the IFEO configuration of taskmgr.exe: {error}",
     "无法修改 taskmgr.exe 的 IFEO 配置：{error}"},
    {"taskManager.refused.blocked",
     "The registry access check passed, but the operation was refused. Registry protection in security software such as 360, or a system policy, may be responsible. Check the corresponding block log; if it identifies Kavri's Task Manager replacement operation, allow this change and retry. If no matching record exists, provide the Kavri diagnostic log",
     "注册表访问权限检查通过，操作仍被拒绝，可能受到 360 等安全软件的注册表防护或系统策略限制。可查看对应的拦截记录，确认是 Kavri 的任务管理器替换操作后允许本次修改，再重试；若无对应记录，请提供 Kavri 诊断日志"},
    {"taskManager.refused.permissions",
     "The registry access check failed; the current token wasn't granted the access required by this call",
     "注册表访问权限检查未通过，当前令牌未获得本次调用所需的访问权限"},
    {"taskManager.refused.withCause",
     "{error}. {cause}",
     "{error}。{cause}"},
    {"taskManager.probeRecordInvalid",
     "The startup self-test's recovery record is invalid",
     "启动自检恢复记录异常"},
    {"taskManager.probeModified",
     "The self-test configuration was changed externally; the entry was kept for inspection",
     "自检配置被外部修改，已保留条目供检查"},
    {"taskManager.probeLeftoverFailed",
     "Temporary files or registry entries from an earlier startup self-test couldn't be removed: {error}",
     "上次启动自检留下的临时文件或注册表项未能清理：{error}"},
    {"taskManager.restoreNeedsAdmin",
     "Restoring requires administrator rights",
     "恢复需要管理员权限"},
    {"taskManager.everythingMissing",
     "The recovery record and launcher folder are missing; use the emergency recovery instructions",
     "恢复记录和启动器目录缺失，请使用应急恢复说明"},
    {"taskManager.verifyFailed",
     "Verification after restoring failed; no recovery files were deleted",
     "恢复后核验失败，未删除任何恢复文件"},
    {"taskManager.changedBeforeRestore",
     "The configuration changed again before restoring; the operation was stopped",
     "恢复前配置再次变化，已停止操作"},
    {"taskManager.modified",
     "Another program changed the configuration; Kavri won't overwrite it, and the recovery record was kept",
     "配置已被其他程序修改，Kavri 不会覆盖；恢复记录已保留"},
    {"taskManager.launcherKept",
     "The recovery record of the Kavri replacement is missing; the launcher wasn't deleted",
     "Kavri 替换的恢复记录缺失，已阻止删除启动器"},
};

TEST(EmbeddedCatalog, EveryProgramKeyHasItsTextInBothLanguages) {
    EXPECT_EQ(load_catalog(Locale::EnUs).size(), std::size(kProgramTexts));
    EXPECT_EQ(load_catalog(Locale::ZhCn).size(), std::size(kProgramTexts));
    for (const ProgramText& t : kProgramTexts) {
        EXPECT_EQ(lookup_message(Locale::EnUs, t.key), t.en_us) << t.key;
        EXPECT_EQ(lookup_message(Locale::ZhCn, t.key), t.zh_cn) << t.key;
    }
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
    for (const std::string& broken : {en_doc + "x", en_doc + "\f", en_doc + "{}", en_doc.substr(0, en_doc.size() / 2),
                                      "\xEF\xBB\xBF" + en_doc, std::string()}) {
        const MessageCatalog en = build_catalog(broken);
        EXPECT_TRUE(en.empty());
        EXPECT_EQ(lookup_in(en, zh, "taskManager.uiTimeout"), "Kavri 界面未在 10 秒内就绪");
        EXPECT_EQ(lookup_in(en, zh, "taskManager.none"), "taskManager.none");
    }
    // JSON white space after the value is fine.
    EXPECT_EQ(build_catalog(en_doc + " \t\r\n").size(), std::size(kProgramTexts));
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
