#include "core/i18n/documents.h"

namespace kavri {

// The zh-CN document, also the fallback for a key missing in another language.
const std::string_view kZhCnDocument = R"json({
  "admin": {
    "outdated": "管理员启动副本需要更新。请退出 Kavri，从新版程序打开后单击“修复授权”。"
  },
  "service": {
    "canceled": "已取消管理员授权，未更改服务",
    "osError": "{error}（{code}）",
    "timeout": "特权服务响应超时，请刷新状态后确认操作结果",
    "unsafePath": "服务目录的所有者、权限或链接不安全，已停止操作"
  },
  "taskManager": {
    "alertTitle": "Kavri 任务管理器替换",
    "changedBeforeRestore": "恢复前配置再次变化，已停止操作",
    "detachFailed": "原生启动脱离调试失败：{error}",
    "entryChangeFailed": "无法修改 taskmgr.exe 的 IFEO 配置：{error}",
    "everythingMissing": "恢复记录和启动器目录缺失，请使用应急恢复说明",
    "helperBusy": "维护助手仍在处理，请刷新状态；不要重复操作",
    "helperFailed": "任务管理器设置未完成，请查看维护助手提示并刷新状态",
    "helperNotStarted": "未能启动管理员维护助手",
    "launcherKept": "Kavri 替换的恢复记录缺失，已阻止删除启动器",
    "modified": "配置已被其他程序修改，Kavri 不会覆盖；恢复记录已保留",
    "noShell": "未找到桌面外壳（资源管理器），无法以标准权限启动 Kavri",
    "noStandardToken": "无法获得当前账户的标准权限令牌",
    "noSystemDirectory": "无法定位 Windows 系统目录",
    "notActive": "替换尚未完成启用",
    "probeLeftoverFailed": "上次启动自检留下的临时文件或注册表项未能清理：{error}",
    "probeModified": "自检配置被外部修改，已保留条目供检查",
    "probeRecordInvalid": "启动自检恢复记录异常",
    "recordCorrupt": "恢复记录损坏，请使用应急恢复说明",
    "recordMismatch": "恢复记录与此安装不符，已停止操作",
    "recordMissing": "恢复记录缺失",
    "recordTooLong": "恢复记录过长",
    "refused": {
      "blocked": "注册表访问权限检查通过，操作仍被拒绝，可能受到 360 等安全软件的注册表防护或系统策略限制。可查看对应的拦截记录，确认是 Kavri 的任务管理器替换操作后允许本次修改，再重试；若无对应记录，请提供 Kavri 诊断日志",
      "permissions": "注册表访问权限检查未通过，当前令牌未获得本次调用所需的访问权限",
      "withCause": "{error}。{cause}"
    },
    "registryCallFailed": "{api} 调用失败：{error}",
    "restoreNeedsAdmin": "恢复需要管理员权限",
    "uiExited": "界面子进程在完成就绪握手前退出，退出码为 {code}",
    "uiNoResponse": "Kavri 界面未响应显示请求",
    "uiTimeout": "Kavri 界面未在 10 秒内就绪",
    "valueTooLong": "注册表值过长，已停止操作",
    "verifyFailed": "恢复后核验失败，未删除任何恢复文件",
    "wrongAccount": "当前账户或权限不适合启动标准权限界面"
  }
}
)json";

}  // namespace kavri
