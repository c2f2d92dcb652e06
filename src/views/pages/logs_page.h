// The logs page: the program's own log files on the left, the last lines of
// the chosen one on the right, in a short readable form, filtered by a text.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "model/system.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"
#include "views/ui/text_selection.h"

namespace fq::views {

// How many lines of the chosen file the page reads.
inline constexpr int kLogTailLines = 500;

// A JSON record line as "time LEVEL message" (the level upper-cased and
// padded to five); any other line, or a record without a message, unchanged.
std::string prettyLogLine(const std::string& line);
// The lines whose lower-cased text holds the lower-cased filter, as indexes;
// every line for an empty filter.
std::vector<int> filterLogLines(const std::vector<std::string>& lines, const std::string& filter);

struct DataActionsFace;

struct LogsPageLinks {
  // The window context, set when the window is made.
  Link<WindowContext> win;
  Link<DataActionsFace> dataActionsFace;
};

class LogsPage : public LogsPageLinks {
 public:
  explicit LogsPage(const LogsPageLinks& links) : LogsPageLinks(links) {}

  std::vector<model::LogFile> logs;  // newest first, as the service lists them
  int logSelected = -1;
  std::string selectedLog;             // the file whose tail is shown
  std::vector<std::string> logLines;   // its raw lines
  std::string logFilter;
  std::atomic<uint64_t> logSeq{0};
  float logsWidth = 240;

  void reloadLogs();
  void loadTail(const std::string& name);
  // The raw lines the filter keeps, in file order.
  std::vector<std::string> filteredLogLines() const;
  // Puts the filtered raw lines on the clipboard.
  void copyLogLines();

  void logsPage();
  void logFileList();
  void logViewer();

 private:
  // The short forms of `logLines`, made once per tail that lands.
  std::vector<std::string> pretty_;
  uint64_t tailLoads_ = 0;
  FilteredRows shown_;
  std::set<std::string> fileChosen_, lineChosen_;
  int fileAnchor_ = -1, lineSelected_ = -1, lineAnchor_ = -1;
  // The selection over the shown lines, for the tail and filter it was made on.
  TextSelector textSelection_;
  uint64_t selectionLoads_ = 0;
  std::string selectionFilter_;
  const std::vector<int>& shownRows();
  void splitter(float height);
};

}  // namespace fq::views
