// The shell's own English and Simplified Chinese texts.
#include "app/texts.h"

#include <array>

#include "locales/locales.h"

namespace fq::app {
namespace {

struct entry {
  std::string_view key, en, zh;
};

constexpr std::array kTexts{
    entry{"ok", "OK", "确定"},
    entry{"cancel", "Cancel", "取消"},
    entry{"files", "Files", "文件"},
    entry{"roleHide", "Hide", "隐藏"},
    entry{"roleQuit", "Quit", "退出"},
    entry{"roleMinimize", "Minimize", "最小化"},
    entry{"roleZoom", "Zoom", "缩放"},
    entry{"roleToggleFullScreen", "Toggle Full Screen", "切换全屏"},
    entry{"settingsUnavailable", "The settings screen is not available yet.", "设置界面暂不可用。"},
    entry{"databaseError", "Database error", "数据库错误"},
    // {path}, {err} and {backups} are filled in by the caller.
    entry{"databaseErrorText",
          "The database {path} could not be opened: {err}\n\nThe file was left untouched. Backups of the "
          "database are kept in the backups folder: {backups}",
          "无法打开数据库 {path}：{err}\n\n该文件未被改动。数据库的备份保存在备份文件夹中：{backups}"},
};

}  // namespace

std::string shellText(std::string_view key, std::string_view tag) {
  const bool zh = tag.substr(0, 2) == "zh";
  for (const entry& e : kTexts)
    if (e.key == key) return std::string(zh ? e.zh : e.en);
  return std::string(key);
}

std::string shellText(std::string_view key) { return shellText(key, locales::CurrentTag()); }

}  // namespace fq::app
