// The shell's own English and Simplified Chinese texts.
#include "app/texts.h"

#include <array>
#include <utility>

#include "locales/locales.h"

namespace fq::app {
namespace {

// Looks up the shell's texts in a fixed table of keys with an English and a Chinese wording. The
// one-argument lookup passes the current interface tag to the two-argument one, which picks the
// column and returns a copy. Messages with placeholders come back unfilled, so a caller passes
// them through fillShellText afterwards. The table is constant, so lookups share no changing
// state.
struct entry {
  std::string_view key, en, zh;
};

// The array's size is deduced, so a new entry needs no count. Lookup takes the first entry with
// the key, so a later duplicate would never be shown.
constexpr std::array kTexts{
    entry{"ok", "OK", "确定"},
    entry{"cancel", "Cancel", "取消"},
    entry{"files", "Files", "文件"},
    entry{"roleHide", "Hide", "隐藏"},
    entry{"roleQuit", "Quit", "退出"},
    entry{"roleMinimize", "Minimize", "最小化"},
    entry{"roleZoom", "Zoom", "缩放"},
    entry{"roleToggleFullScreen", "Toggle Full Screen", "切换全屏"},
    entry{"databaseError", "Database error", "数据库错误"},
    // {path}, {err} and {backups} are filled in by the caller.
    entry{"databaseErrorText",
          "The database {path} could not be opened: {err}\n\nThe file was left untouched. Backups of the "
          "database are kept in the backups folder: {backups}",
          "无法打开数据库 {path}：{err}\n\n该文件未被改动。数据库的备份保存在备份文件夹中：{backups}"},
    // {folder}, {path} and {err} are filled in by the caller.
    entry{"databaseReadOnlyText",
          "The data folder {folder} is read-only, so the database {path} could not be opened: {err}\n\nNothing "
          "was changed. Make the folder writable, then start again.",
          "数据文件夹 {folder} 是只读的，因此无法打开数据库 {path}：{err}\n\n未做任何改动。请让该文件夹可写，然后重新启动。"},
    // {path}, {backup} and {err} are filled in by the caller.
    entry{"settingsUnreadableKept",
          "The settings file {path} could not be read, so the defaults are in use. A copy of it was kept: {backup}",
          "无法读取设置文件 {path}，现使用默认设置。已保留它的副本：{backup}"},
    entry{"settingsUnreadableLost",
          "The settings file {path} could not be read, so the defaults are in use. No copy of it could be kept; "
          "saving settings replaces it.",
          "无法读取设置文件 {path}，现使用默认设置。未能保留它的副本；保存设置时它将被替换。"},
    // {folder} and {err} are filled in by the caller.
    entry{"logsUnwritable",
          "Logs cannot be written to {folder} ({err}). Until the folder takes files again, they go to the error "
          "stream.",
          "无法将日志写入 {folder}（{err}）。在该文件夹恢复可写之前，日志将输出到错误流。"},
    entry{"settingsReadFailed",
          "The settings file {path} could not be opened ({err}), so the defaults are in use. The file was left as it "
          "is; saving settings replaces it.",
          "无法打开设置文件 {path}（{err}），现使用默认设置。该文件未被改动；保存设置时它将被替换。"},
};

}  // namespace

// Keys are given with their braces, because the whole key is cut out: "{path}" with value "/a"
// turns "open {path}" into "open /a". Values are applied in list order, and a key the text lacks
// is skipped.
std::string fillShellText(std::string text, std::initializer_list<std::pair<std::string_view, std::string>> values) {
  for (const auto& [key, value] : values)
    if (size_t at = text.find(key); at != std::string::npos) text.replace(at, key.size(), value);
  return text;
}

std::string shellText(std::string_view key, std::string_view tag) {
  // Only the first two characters count, so "zh-CN" and "zh-TW" both get the Chinese column. A
  // shorter or empty tag simply compares unequal and gets English.
  const bool zh = tag.substr(0, 2) == "zh";
  for (const entry& e : kTexts)
    if (e.key == key) return std::string(zh ? e.zh : e.en);
  return std::string(key);
}

std::string shellText(std::string_view key) { return shellText(key, locales::CurrentTag()); }

}  // namespace fq::app
