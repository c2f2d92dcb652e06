// Tests of history paging: pages read on from a kept log process must be the
// pages a fresh log of each page gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git/log.h"
#include "model/graph.h"
#include "service/fixture_test.h"

namespace fq::service {
namespace {

using testsupport::ServiceTest;

// Checks that history pages from the service equal pages built by a separate git log run for each
// page. A test writes a repository with buildHistory, opens it for an id, then gives the same
// HistoryRequest to svc->History and to freshPage. expectSamePage compares the two answers field
// by field, the graph included. Tests reuse one request and move its Skip, so what the service
// keeps from one call can show up in the next.
class HistoryTest : public ServiceTest {
 protected:
  // A history with a side branch merged every ten commits and a file renamed
  // half-way, written in one fast-import.
  void buildHistory(int commits) {
    std::string in;
    // fast-import reads a data block by its byte count, so the size must be that of the raw
    // string: "root" gives "data 4" and then the text.
    auto data = [&in](const std::string& b) { in += "data " + std::to_string(b.size()) + "\n" + b + "\n"; };
    int mark = 0, t = 1700000000;
    auto commit = [&](const std::string& ref, const std::string& msg, int from, int merge,
                      const std::string& path, const std::string& content) {
      ++mark;
      t += 60;
      in += "commit " + ref + "\nmark :" + std::to_string(mark) + "\n";
      in += "author A <a@example.com> " + std::to_string(t) + " +0000\n";
      in += "committer A <a@example.com> " + std::to_string(t) + " +0000\n";
      data(msg);
      // Marks start at 1, so 0 can stand for no parent: the root passes 0 twice, a plain commit
      // passes 0 for merge.
      if (from) in += "from :" + std::to_string(from) + "\n";
      if (merge) in += "merge :" + std::to_string(merge) + "\n";
      if (!path.empty()) {
        in += "M 100644 inline " + path + "\n";
        data(content);
      }
      return mark;
    };
    int head = commit("refs/heads/main", "root", 0, 0, "tracked.txt", "0\n");
    for (int k = 1; k < commits; ++k) {
      const std::string file = k < commits / 2 ? "tracked.txt" : "renamed.txt";
      // The rename takes the whole turn. With 60 commits it falls on k = 30, so that turn makes no
      // merge although 30 divides by ten.
      if (k == commits / 2) {
        ++mark;
        t += 60;
        in += "commit refs/heads/main\nmark :" + std::to_string(mark) + "\n";
        in += "author A <a@example.com> " + std::to_string(t) + " +0000\n";
        in += "committer A <a@example.com> " + std::to_string(t) + " +0000\n";
        data("rename");
        in += "from :" + std::to_string(head) + "\nR tracked.txt renamed.txt\n";
        head = mark;
        continue;
      }
      if (k % 10 == 0) {
        // The nine turns before a merge add one main commit each, so head - 3 is a main commit
        // made after the previous merge, and the side ref moves by fast-forward. At k = 10 head is
        // mark 10: the side commit starts from mark 7 and becomes 11, the merge becomes 12.
        int side = commit("refs/heads/side", "side " + std::to_string(k), head - 3, 0, "side.txt", std::to_string(k));
        head = commit("refs/heads/main", "merge " + std::to_string(k), head, side, "", "");
        continue;
      }
      const bool touch = k % 3 == 0;
      head = commit("refs/heads/main", (k % 7 == 0 ? "fix " : "change ") + std::to_string(k), head, 0,
                    touch ? file : "other" + std::to_string(k % 5) + ".txt", std::to_string(k) + "\n");
    }
    in += "reset refs/heads/main\nfrom :" + std::to_string(head) + "\n";
    auto out = repo.Try({"fast-import", "--quiet"}, in);
    ASSERT_EQ(out.Exit, 0) << out.Stderr;
    // fast-import writes objects and refs but leaves the index and working tree alone; the reset
    // brings both to main.
    repo.Git({"reset", "-q", "--hard", "main"});
    repo.Git({"tag", "v1", "main~5"});
  }

  // The page exactly as one log run per page makes it.
  model::HistoryPage freshPage(const std::string& id, const model::HistoryRequest& req) {
    auto st = stateOf(id);
    git::LogFilter f;
    f.Grep = req.Grep;
    const int limit = req.Limit > 0 ? req.Limit : 50;
    // Asks for one entry more than the page holds. With limit 17, an 18th entry sets HasMore and
    // is then left out of the page and its graph.
    auto entries = req.Path.empty() ? git::Log(c, st->runner, req.Branch, req.Skip, limit + 1, req.All, f)
                                    : git::LogPath(c, st->runner, req.Branch, req.Path, req.Skip, limit + 1, req.All, f);
    EXPECT_OK(entries);
    model::HistoryPage page;
    page.HasMore = static_cast<int>(entries->size()) > limit;
    for (size_t i = 0; i < entries->size() && static_cast<int>(i) < limit; ++i) {
      const auto& e = (*entries)[i];
      model::CommitInfo ci;
      ci.Hash = e.Hash;
      ci.Short = e.Short;
      ci.Author = e.Author;
      ci.Email = e.Email;
      ci.Subject = e.Subject;
      ci.Time = e.Time;
      ci.Parents = e.Parents;
      ci.Refs = e.Refs;
      page.Commits.push_back(ci);
    }
    model::AnnotateCommitGraph(page.Commits);
    return page;
  }

  void expectSamePage(const model::HistoryPage& got, const model::HistoryPage& want, const std::string& label) {
    SCOPED_TRACE(label);
    EXPECT_EQ(got.HasMore, want.HasMore);
    // Fatal, because the loop indexes both lists with the same i.
    ASSERT_EQ(got.Commits.size(), want.Commits.size());
    for (size_t i = 0; i < got.Commits.size(); ++i) {
      const auto &g = got.Commits[i], &w = want.Commits[i];
      EXPECT_EQ(g.Hash, w.Hash) << i;
      EXPECT_EQ(g.Short, w.Short);
      EXPECT_EQ(g.Author, w.Author);
      EXPECT_EQ(g.Email, w.Email);
      EXPECT_EQ(g.Subject, w.Subject);
      EXPECT_EQ(g.Time, w.Time);
      EXPECT_EQ(g.Parents, w.Parents);
      EXPECT_EQ(g.Refs, w.Refs);
      EXPECT_EQ(g.Graph, w.Graph) << i;
    }
  }
};

TEST_F(HistoryTest, PagesReadOnFromTheKeptLogEqualFreshLogs) {
  buildHistory(230);
  const std::string id = open();
  struct Case {
    std::string label, branch, path, grep;
    bool all;
    int limit;
  };
  // The limits are small enough for more than two pages per case. With 230 commits v1..main holds
  // commits 225 to 229, so limit 2 gives pages of 2, 2 and 1. FIX finds the "fix" subjects only if
  // the match ignores case.
  const std::vector<Case> cases = {
      {"head", "", "", "", false, 17}, {"all refs", "", "", "", true, 50}, {"branch", "side", "", "", false, 4},
      {"path across the rename", "", "renamed.txt", "", false, 6}, {"grep", "", "", "FIX", false, 5},
      {"range", "v1..main", "", "", false, 2},
  };
  for (const Case& k : cases) {
    model::HistoryRequest req;
    req.RepoID = id;
    req.Branch = k.branch;
    req.Path = k.path;
    req.Grep = k.grep;
    req.All = k.all;
    req.Limit = k.limit;
    int pages = 0;
    for (;;) {
      auto got = svc->History(c, req);
      ASSERT_OK(got);
      expectSamePage(*got, freshPage(id, req), k.label + " skip " + std::to_string(req.Skip));
      ++pages;
      if (!got->HasMore) break;
      req.Skip += static_cast<int>(got->Commits.size());
    }
    EXPECT_GT(pages, 2) << k.label;
  }
}

TEST_F(HistoryTest, ChangedTipsJumpsAndFilterChangesReadAfresh) {
  buildHistory(60);
  const std::string id = open();
  model::HistoryRequest req;
  req.RepoID = id;
  req.Limit = 10;
  auto check = [&](const std::string& label) {
    auto got = svc->History(c, req);
    ASSERT_OK(got);
    expectSamePage(*got, freshPage(id, req), label);
  };
  check("first");
  req.Skip = 10;
  check("second");
  // A new commit moves every later row down by one.
  repo.CommitFile("late.txt", "late\n", "late");
  // The page before ended at row 19. That row is now row 20, so reading on from the log kept
  // before the commit would miss it.
  req.Skip = 20;
  check("after a commit");
  req.Skip = 45;
  check("jump ahead");
  req.Skip = 5;
  check("back");
  // Four subjects hold "merge" (10, 20, 40 and 50; 30 is the rename), so the later skip of 3
  // leaves a single row.
  req.Grep = "merge";
  req.Skip = 0;
  check("filter");
  req.Skip = 3;
  check("filter next");
  repo.Git({"branch", "-f", "side", "main~2"});
  req.All = true;
  req.Grep.clear();
  req.Skip = 0;
  check("all");
  repo.Git({"tag", "later", "main~1"});
  req.Skip = 10;
  check("after a tag");
  req.Skip = 1000;
  check("past the end");
}

// git log fails on a branch without commits, yet the service must answer with an empty page. The
// same request must then show the first commit, so the empty answer may not stick.
TEST_F(HistoryTest, UnbornBranchStillGivesAnEmptyPage) {
  const std::string id = open();
  model::HistoryRequest req;
  req.RepoID = id;
  auto page = svc->History(c, req);
  ASSERT_OK(page);
  EXPECT_TRUE(page->Commits.empty());
  EXPECT_FALSE(page->HasMore);
  repo.CommitFile("a.txt", "a\n", "first");
  page = svc->History(c, req);
  ASSERT_OK(page);
  EXPECT_EQ(page->Commits.size(), 1u);
}

}  // namespace
}  // namespace fq::service
