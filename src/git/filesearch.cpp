// The command lines of the work tree's file list and text search.
#include "git/filesearch.h"


namespace fq::git {

Result<std::unique_ptr<Stream>> StartFileList(const ctx::Context& c, const Runner& r) {
  return r.Start(c, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"});
}

Result<std::unique_ptr<Stream>> StartTextSearch(const ctx::Context& c, const Runner& r, const GrepQuery& q) {
  return r.Start(c, GrepArgs({"grep", "--untracked", "-n", "-I", "-z", "--column", "--no-color"}, q));
}

}  // namespace fq::git
