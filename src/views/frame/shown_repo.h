// The repository on screen: the one step that shows another repository, which
// keeps what the user left in the one being left and puts back the arriving one's.
#pragma once

#include <string>

namespace fq::views {

class App;

class ShownRepo {
 public:
  explicit ShownRepo(App& app) : app_(app) {}
  ShownRepo(const ShownRepo&) = delete;
  ShownRepo& operator=(const ShownRepo&) = delete;

  // Shows the repository at `path`, whichever way the user came (an open, the
  // rail, a tab, the recent list, Ctrl+Tab, the start). The leaving
  // repository's commit draft, searches, filters, tab and selection are kept
  // under its key and the arriving one's come back, so nothing typed for one
  // lands in another; the recent list, and with it the next start, follows.
  void switchTo(const std::string& path);

 private:
  // The repository shown again from what the window kept; false when it kept
  // nothing that can be shown and the path is opened afresh.
  bool showKept(const std::string& path);
  void openAfresh(const std::string& path, const std::string& previousRoot);
  // The recent list names the shown repository first, in the store and in the window's copy.
  void followRecent();

  App& app_;
};

}  // namespace fq::views
