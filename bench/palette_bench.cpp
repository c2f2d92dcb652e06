// The "palette" group of `make bench`: pinyin::Match of one query over
// 10,000 labels (Chinese, Latin and mixed), with their tokens not yet cached
// and cached; the command palette while a query is typed, the window's
// command table built and filtered each frame; the logs page with its
// 500-line tail while a filter is typed.
#include <algorithm>
#include <cstdio>

#include "locales/catalog_gen.h"
#include "pinyin/pinyin.h"
#include "rooms_bench.h"
#include "screens.h"

namespace fq::bench {
namespace {

using namespace screens;

constexpr int kLabels = 10000, kSamples = 20;

// Labels as a palette or a repository list holds them: a third Chinese, a
// third Latin, a third both; `round` makes each set's texts new to the cache.
std::vector<std::string> labels(int round) {
  static const char* han[] = {"提交", "暂存", "分支", "合并", "推送", "拉取", "储藏", "标签",
                              "远程", "仓库", "变基", "撤销", "冲突", "历史", "设置", "日志"};
  static const char* latin[] = {"commit", "stage", "branch", "merge", "push", "pull", "stash", "tag",
                                "remote", "repository", "rebase", "undo", "conflict", "history", "settings", "logs"};
  std::vector<std::string> out;
  out.reserve(kLabels);
  for (int i = 0; i < kLabels; ++i) {
    const size_t a = static_cast<size_t>(i) % 16, b = static_cast<size_t>(i / 16 + round) % 16;
    const std::string n = " " + std::to_string(round) + "-" + std::to_string(i);
    switch (i % 3) {
      case 0: out.push_back(std::string(han[a]) + han[b] + "的更改" + n); break;
      case 1: out.push_back(std::string(latin[a]) + " the " + latin[b] + " changes" + n); break;
      default: out.push_back(std::string(han[a]) + " " + latin[b] + " " + han[b] + n); break;
    }
  }
  return out;
}

// The CPU time of matching `query` over each label set; how many matched.
double matchAll(const std::vector<std::string>& set, const std::string& query, size_t& matched) {
  const double c0 = threadCpuMillis();
  for (const std::string& s : set) matched += pinyin::Match(s, query) ? 1 : 0;
  return threadCpuMillis() - c0;
}

void matchRows(std::vector<Row>& rows) {
  // "tj" finds 提交 by its initials; "hebing" 合并 by its readings.
  int sets = 0;  // every set of labels is new to the cache
  for (const std::string query : {"tj", "hebing", "stash"}) {
    std::vector<double> cold, warm;
    size_t matched = 0;
    for (int round = 0; round < kSamples; ++round) {
      const std::vector<std::string> set = labels(sets++);
      cold.push_back(matchAll(set, query, matched));
      warm.push_back(matchAll(set, query, matched));
    }
    if (matched == 0) fail("pinyin::Match found \"" + query + "\" in no label");
    rows.push_back(frameRow("pinyin match, cold, \"" + query + "\"",
                            "pinyin::Match of \"" + query +
                                "\" over 10,000 Chinese, Latin and mixed labels none of whose tokens are cached",
                            cold, "runs"));
    rows.push_back(frameRow("pinyin match, warm, \"" + query + "\"",
                            "pinyin::Match of \"" + query + "\" over the same 10,000 labels, their tokens cached",
                            warm, "runs"));
  }
}

model::Repo benchRepo() {
  model::Repo r;
  r.ID = r.Root = r.GitRoot = "/bench/palette";
  r.GitDir = "/bench/palette/.git";
  r.Name = "palette";
  r.Branch = "main";
  return r;
}

void paletteFrameRows(std::vector<Row>& rows) {
  PanelWindow w(ports::Services{}, benchRepo());
  auto between = [&w] { w.drop(); };
  views::CommandPalette& palette = w.app->cmdPalette;
  palette.openPalette();
  w.settle(between);
  if (!palette.paletteOpen || palette.rows.empty()) fail("the palette did not open with its commands");
  const size_t all = palette.rows.size();
  rows.push_back(frameRow("palette, typing",
                          "App::View, \"stash\" typed into the palette and taken back, a key a frame, the command "
                          "table built and filtered each frame",
                          filterFrames(w, "stash", 6, [&] { return palette.paletteQuery; }, between)));
  if (palette.rows.size() != all) fail("the palette did not come back to its whole table");
  palette.paletteOpen = false;
  w.settle(between);
}

class LogsDiagnostics : public ports::DiagnosticsAPI {
 public:
  Result<std::vector<model::LogFile>> LogFiles() const override {
    std::vector<model::LogFile> out;
    for (int i = 0; i < 7; ++i) out.push_back({"fernquill-" + std::to_string(20261216 - i) + ".log", 1 << 20, {}});
    return out;
  }
  Result<std::vector<std::string>> Tail(const std::string&, int lines) const override {
    const char* levels[] = {"info", "debug", "warn", "error"};
    std::vector<std::string> out;
    for (int i = 0; i < lines; ++i) {
      char buf[256];
      std::snprintf(buf, sizeof buf,
                    "{\"time\":\"2026-12-16T12:%02d:%02d.123Z\",\"level\":\"%s\",\"msg\":\"git status of repository "
                    "%d took %d ms\",\"repo\":\"/home/user/src/project%d\"}",
                    (i / 60) % 60, i % 60, levels[i % 4], i % 30, 10 + i % 90, i % 30);
      out.emplace_back(i % 25 == 24 ? std::string("a plain line that is not a record ") + std::to_string(i) : buf);
    }
    return out;
  }
};

void logsFrameRows(std::vector<Row>& rows) {
  ports::Services s;
  s.Diagnostics = std::make_shared<LogsDiagnostics>();
  PanelWindow w(s, benchRepo());
  auto between = [&w] { w.drop(); };
  views::LogsPage& logs = w.app->logs;
  auto land = [&w] {
    for (int i = 0; i < 4; ++i) {
      w.finish("logs.list");
      w.finish("logs.tail");
      w.host->DrainMain();
    }
  };
  w.app->Navigate("/logs");
  w.frame();
  logs.reloadLogs();
  land();
  for (int i = 0; i < 3; ++i) {
    w.frame();
    land();
  }
  if (logs.logLines.size() != static_cast<size_t>(views::kLogTailLines))
    fail("the logs page showed " + std::to_string(logs.logLines.size()) + " lines of its tail");
  w.settle(between);
  const std::optional<views::ProbeItem> field = w.probe(locales::LogsSearchPlaceholder(), between);
  if (!field) fail("the logs page drew no filter");
  w.click(centre(*field).x, centre(*field).y, between);
  rows.push_back(frameRow("logs page, filter",
                          "App::View, the 500-line tail with \"error\" typed into the filter and taken back, a key a "
                          "frame",
                          filterFrames(w, "error", 6, [&] { return logs.logFilter; }, between)));
}

}  // namespace

void paletteRows(std::vector<Row>& rows) {
  matchRows(rows);
  paletteFrameRows(rows);
  logsFrameRows(rows);
}

}  // namespace fq::bench
