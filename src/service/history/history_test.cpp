// Tests of history paging: pages read on from a kept log process must be the
// pages a fresh log of each page gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "git/log.h"
#include "model/graph.h"
#include "service/assembly/fixture_test.h"
#include "service/history/history.h"

namespace fq::service {
namespace {

using testsupport::ServiceTest;

class HistoryTest : public ServiceTest {
 protected:
  // A history with a side branch merged every ten commits and a file renamed
  // half-way, written in one fast-import.
  void buildHistory(int commits) {
    std::string in;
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
    repo.Git({"reset", "-q", "--hard", "main"});
    repo.Git({"tag", "v1", "main~5"});
  }

  // The page exactly as one log run per page makes it.
  model::HistoryPage freshPage(const std::string& id, const model::HistoryRequest& req) {
    auto st = stateOf(id);
    git::LogFilter f;
    f.Grep = req.Grep;
    const int limit = req.Limit > 0 ? req.Limit : 50;
    const git::LogOrder order = git::HasCommitGraph(st->repo) ? git::LogOrder::Topo : git::LogOrder::ChildrenFirst;
    auto entries = req.Path.empty()
                       ? git::Log(c, st->runner, req.Branch, req.Skip, limit + 1, req.All, f, order)
                       : git::LogPath(c, st->runner, req.Branch, req.Path, req.Skip, limit + 1, req.All, f, order);
    EXPECT_OK(entries);
    model::HistoryPage page;
    page.HasMore = static_cast<int>(entries->size()) > limit;
    for (size_t i = 0; i < entries->size() && static_cast<int>(i) < limit; ++i) page.Commits.push_back((*entries)[i]);
    model::AnnotateCommitGraph(page.Commits);
    return page;
  }

  void expectSamePage(const model::HistoryPage& got, const model::HistoryPage& want, const std::string& label) {
    SCOPED_TRACE(label);
    EXPECT_EQ(got.HasMore, want.HasMore);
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
      auto got = history->History(c, req);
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
    auto got = history->History(c, req);
    ASSERT_OK(got);
    expectSamePage(*got, freshPage(id, req), label);
  };
  check("first");
  req.Skip = 10;
  check("second");
  // A new commit moves every later row down by one.
  repo.CommitFile("late.txt", "late\n", "late");
  req.Skip = 20;
  check("after a commit");
  req.Skip = 45;
  check("jump ahead");
  req.Skip = 5;
  check("back");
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

// Topics forked from recent points of main, worked on side by side and merged
// in an order of their own, each on a branch of its own; with `sameTime` every
// commit carries one time, as a scripted import or a quick rebase leaves them.
void buildMergeHeavyHistory(fq::testing::GitRepo& repo, int commits, bool sameTime) {
  std::ostringstream in;
  int mark = 0, time = 1700000000;
  uint32_t seed = 12345;
  auto rnd = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto commit = [&](const std::string& ref, int from, int merge) {
    ++mark;
    if (!sameTime) time += 60;
    in << "commit " << ref << "\nmark :" << mark << "\nauthor A <a@example.com> " << time
       << " +0000\ncommitter A <a@example.com> " << time << " +0000\ndata 1\nx\n";
    if (from) in << "from :" << from << "\n";
    if (merge) in << "merge :" << merge << "\n";
    in << "M 100644 inline f" << mark % 7 << "\ndata 2\n" << mark % 10 << "\n\n";
    return mark;
  };
  int main = commit("refs/heads/main", 0, 0);
  std::map<std::string, int> topics;
  int named = 0;
  while (mark < commits) {
    const uint32_t what = rnd(10);
    if (what < 3) {
      main = commit("refs/heads/main", main, 0);
    } else if ((what < 5 && topics.size() < 12) || topics.empty()) {
      const std::string ref = "refs/heads/t" + std::to_string(++named);
      topics[ref] = commit(ref, main, 0);
    } else {
      auto it = std::next(topics.begin(), static_cast<std::ptrdiff_t>(rnd(static_cast<uint32_t>(topics.size()))));
      if (what < 8) {
        it->second = commit(it->first, it->second, 0);
      } else {
        main = commit("refs/heads/main", main, it->second);
        topics.erase(it);
      }
    }
  }
  in << "reset refs/heads/main\nfrom :" << main << "\n\n";
  auto out = repo.Try({"fast-import", "--quiet"}, in.str());
  ASSERT_EQ(out.Exit, 0) << out.Stderr;
}

// The widest row of git's own graph, in columns: two characters a column,
// edge lines included.
size_t gitGraphWidth(const fq::testing::GitRepo& repo, std::vector<std::string> args) {
  args.insert(args.begin(), {"log", "--graph", "--format=format:@"});
  std::istringstream log(repo.Try(args).Stdout);
  size_t widest = 0;
  for (std::string line; std::getline(log, line);) {
    std::string graph = line.substr(0, line.find('@'));
    while (!graph.empty() && graph.back() == ' ') graph.pop_back();
    widest = std::max(widest, (graph.size() + 1) / 2);
  }
  return widest;
}

// Every page of a load, its lanes carried on across pages as the history
// list draws them.
std::vector<model::CommitInfo> loadHistory(HistoryArea& history, const ctx::Context& c,
                                           model::HistoryRequest req) {
  std::vector<model::CommitInfo> rows;
  model::GraphLanes lanes;
  for (req.Skip = 0;;) {
    auto page = history.History(c, req);
    EXPECT_OK(page);
    if (!page.ok()) break;
    const size_t from = rows.size();
    for (auto& ci : page->Commits) rows.push_back(std::move(ci));
    model::AnnotateCommitGraph(rows, lanes, from);
    if (!page->HasMore) break;
    req.Skip = static_cast<int>(rows.size());
  }
  return rows;
}

std::vector<std::string> rowHashes(const std::vector<model::CommitInfo>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Hash);
  return out;
}

// git lists a parent before its child when their times tie, and its graph
// then runs lanes to commits already drawn; the history list must list no
// parent above its child and need no more lanes than git's own graph, with a
// commit-graph (topological order) or without one (git's order held back).
TEST_F(HistoryTest, RealHistoryListsNoParentAboveItsChildWithinGitsGraphWidth) {
  struct Case {
    std::string label;
    bool sameTime, commitGraph;
    // Without a commit-graph, and with times that differ, the list keeps
    // to the dates as git's date-ordered graph does.
    std::vector<std::string> gitGraph;
  };
  const std::vector<Case> cases = {
      {"equal times, no commit-graph", true, false, {}},
      {"equal times, commit-graph", true, true, {}},
      {"rising times, no commit-graph", false, false, {"--date-order"}},
      {"rising times, commit-graph", false, true, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    fq::testing::GitRepo repo;
    repo.Init();
    buildMergeHeavyHistory(repo, 400, k.sameTime);
    if (k.commitGraph) repo.Git({"commit-graph", "write", "--reachable"});
    const std::string id = open(repo.Str());
    ASSERT_EQ(git::HasCommitGraph(stateOf(id)->repo), k.commitGraph);
    for (bool all : {false, true}) {
      model::HistoryRequest req;
      req.RepoID = id;
      req.All = all;
      const std::vector<model::CommitInfo> rows = loadHistory(*history, c, req);
      std::vector<std::string> gitArgs = k.gitGraph;
      gitArgs.emplace_back(all ? "--all" : "HEAD");
      std::vector<std::string> countArgs = {"rev-list", "--count", all ? "--all" : "HEAD"};
      ASSERT_EQ(std::to_string(rows.size()) + "\n", repo.Try(countArgs).Stdout) << "all " << all;
      std::map<std::string, size_t> at;
      for (size_t i = 0; i < rows.size(); ++i) at[rows[i].Hash] = i;
      size_t above = 0, widest = 0;
      for (size_t i = 0; i < rows.size(); ++i) {
        for (const std::string& p : rows[i].Parents) above += at.count(p) && at[p] < i;
        widest = std::max(widest, (rows[i].Graph.size() + 1) / 2);
      }
      EXPECT_EQ(above, 0u) << "parents listed above a child, all " << all;
      const size_t gitWidth = gitGraphWidth(repo, gitArgs);
      EXPECT_LE(widest, gitWidth) << "git's graph needs " << gitWidth << " columns, all " << all;
      if (k.commitGraph) {
        std::vector<std::string> topo = {"log", "--topo-order", "--format=%H", all ? "--all" : "HEAD"};
        std::vector<std::string> want;
        const std::string listed = repo.Try(topo).Stdout;
        for (std::string_view h : base::Split(listed, '\n'))
          if (!h.empty()) want.emplace_back(h);
        EXPECT_EQ(rowHashes(rows), want) << "all " << all;
      }
    }
    svc->Close();
  }
}

// The order is chosen by a load's first page: a commit-graph written while
// the list pages on leaves the load in the order it began, and the next
// load lists in topological order.
TEST_F(HistoryTest, ALoadKeepsTheOrderItsFirstPageChose) {
  buildMergeHeavyHistory(repo, 300, false);
  const std::string id = open();
  auto st = stateOf(id);
  auto held = git::Log(c, st->runner, "", 0, 1000, true, {}, git::LogOrder::ChildrenFirst);
  auto topo = git::Log(c, st->runner, "", 0, 1000, true, {}, git::LogOrder::Topo);
  ASSERT_OK(held);
  ASSERT_OK(topo);
  auto first = [](const std::vector<git::LogEntry>& e, size_t from, size_t n) {
    std::vector<std::string> out;
    for (size_t i = from; i < from + n && i < e.size(); ++i) out.push_back(e[i].Hash);
    return out;
  };
  ASSERT_NE(first(*held, 0, 60), first(*topo, 0, 60)) << "the two orders must differ for this test to tell";
  model::HistoryRequest req;
  req.RepoID = id;
  req.All = true;
  req.Limit = 30;
  auto page = history->History(c, req);
  ASSERT_OK(page);
  EXPECT_EQ(rowHashes(page->Commits), first(*held, 0, 30));
  repo.Git({"commit-graph", "write", "--reachable"});
  req.Skip = 30;
  page = history->History(c, req);
  ASSERT_OK(page);
  EXPECT_EQ(rowHashes(page->Commits), first(*held, 30, 30)) << "the next page changed order";
  // A path read afresh on each page keeps to it too.
  req.Path = "f3";
  page = history->History(c, req);
  ASSERT_OK(page);
  auto heldPath = git::LogPath(c, st->runner, "", "f3", 30, 31, true, {}, git::LogOrder::ChildrenFirst);
  ASSERT_OK(heldPath);
  EXPECT_EQ(rowHashes(page->Commits), first(*heldPath, 0, 30));
  req.Path.clear();
  req.Skip = 0;
  page = history->History(c, req);
  ASSERT_OK(page);
  EXPECT_EQ(rowHashes(page->Commits), first(*topo, 0, 30)) << "a new load did not see the commit-graph";
}

// The git commands of the wrapper that logs them, one argument list a line.
std::vector<std::string> loggedCommands(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// How many of them run `command` (after the runner's own options) with `holding` among the arguments.
size_t countCommands(const std::vector<std::string>& lines, const std::string& command, const std::string& holding) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    const std::string words = " " + l + " ";
    return words.find(" " + command + " ") != std::string::npos && words.find(holding) != std::string::npos;
  }));
}

// A shown repository without a commit-graph has git write one after its
// first history page, once in a session however often the page is asked,
// and its next load is then asked in topological order. Turned off, git
// writes none and the history stays in git's order held back for children.
TEST_F(HistoryTest, FirstPageHasGitWriteTheMissingCommitGraph) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    fq::testing::GitRepo repo;
    repo.Init();
    buildMergeHeavyHistory(repo, 60, false);
    const auto log = tmp.path() / (on ? "git-on.log" : "git-off.log");
    wrapGit("printf '%s\\n' \"$*\" >> '" + log.string() + "'");
    ASSERT_FALSE(cfg->Update([&](config::Settings& s) {
                    s.Git.WriteCommitGraph = on;
                    return Err();
                  }).second);
    rebuild();
    const std::string id = open(repo.Str());
    const git::Repo shown = stateOf(id)->repo;
    ASSERT_FALSE(git::HasCommitGraph(shown));
    model::HistoryRequest req;
    req.RepoID = id;
    req.Limit = 20;
    ASSERT_OK(history->History(c, req));
    ASSERT_OK(history->History(c, req));
    if (on) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!git::HasCommitGraph(shown) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else {
      // A fresh service waits for every write the one before started.
      rebuild();
    }
    ASSERT_EQ(git::HasCommitGraph(shown), on);
    EXPECT_EQ(countCommands(loggedCommands(log), "commit-graph write", "--reachable"), on ? 1u : 0u);
    EXPECT_EQ(countCommands(loggedCommands(log), "log", "--topo-order"), 0u) << "ordered before the commit-graph";
    if (!on) continue;
    ASSERT_OK(history->History(c, req));
    EXPECT_EQ(countCommands(loggedCommands(log), "log", "--topo-order"), 1u) << "the next load kept git's order";
    // The repository has its commit-graph now, so the session asks no more.
    EXPECT_EQ(countCommands(loggedCommands(log), "commit-graph", "write"), 1u);
  }
}

TEST_F(HistoryTest, UnbornBranchStillGivesAnEmptyPage) {
  const std::string id = open();
  model::HistoryRequest req;
  req.RepoID = id;
  auto page = history->History(c, req);
  ASSERT_OK(page);
  EXPECT_TRUE(page->Commits.empty());
  EXPECT_FALSE(page->HasMore);
  repo.CommitFile("a.txt", "a\n", "first");
  page = history->History(c, req);
  ASSERT_OK(page);
  EXPECT_EQ(page->Commits.size(), 1u);
}

// History's count of HEAD runs once however often the same tip is counted;
// a new tip, or a range, is counted anew.
TEST_F(HistoryTest, TheCountOfOneTipRunsOnce) {
  repo.CommitFile("a.txt", "a\n", "first");
  repo.CommitFile("a.txt", "b\n", "second");
  const std::string id = open();
  auto counts = [&] {
    int n = 0;
    for (const auto& r : stateOf(id)->recentOutput(0))
      n += std::find(r.Args.begin(), r.Args.end(), "--count") != r.Args.end() &&
           std::find(r.Args.begin(), r.Args.end(), "--left-right") == r.Args.end();
    return n;
  };
  const int before = counts();
  for (int i = 0; i < 3; ++i) {
    auto n = history->BranchCount(c, id, "HEAD");
    ASSERT_OK(n);
    EXPECT_EQ(*n, 2);
  }
  EXPECT_EQ(counts(), before + 1);
  repo.CommitFile("a.txt", "c\n", "third");
  auto moved = history->BranchCount(c, id, "HEAD");
  ASSERT_OK(moved);
  EXPECT_EQ(*moved, 3);
  EXPECT_EQ(counts(), before + 2);
  for (int i = 0; i < 2; ++i) {
    auto range = history->BranchCount(c, id, "HEAD~2..HEAD");
    ASSERT_OK(range);
    EXPECT_EQ(*range, 2);
  }
  EXPECT_EQ(counts(), before + 4);
}

// Callers that count one tip at once (History's first page and its tab, shown
// a moment later) share one git run; a caller that gives up while it waits
// is answered at once, and the count still lands for the others.
TEST_F(HistoryTest, CallersCountingOneTipAtOnceShareOneRun) {
  repo.CommitFile("a.txt", "a\n", "first");
  repo.CommitFile("a.txt", "b\n", "second");
  const auto log = tmp.path() / "git.log";
  wrapGit("case \"$*\" in *rev-list*--count*) printf 'count\\n' >> '" + log.string() + "'; sleep 0.4;; esac");
  rebuild();
  const std::string id = open();
  std::vector<Result<int64_t>> got(3, Result<int64_t>(int64_t{0}));
  std::vector<std::thread> callers;
  for (size_t i = 0; i < got.size(); ++i)
    callers.emplace_back([&, i] { got[i] = history->BranchCount(c, id, "HEAD"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto impatient = ctx::WithCancel(c);
  std::thread gaveUp([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    impatient.Cancel();
  });
  const auto asked = std::chrono::steady_clock::now();
  auto cancelled = history->BranchCount(impatient, id, "HEAD");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300));
  EXPECT_FALSE(cancelled.ok());
  gaveUp.join();
  for (auto& t : callers) t.join();
  for (const auto& n : got) {
    ASSERT_OK(n);
    EXPECT_EQ(*n, 2);
  }
  EXPECT_EQ(loggedCommands(log).size(), 1u);
}

// HEAD's count of a history the commit-graph says is long starts as the
// repository opens, and the tab's count, asked after the first page, reads
// that run; a short history waits for the tab to ask. A caller that gives up
// on that run leaves the next to count anew, and the state's end stops a
// count no one read.
TEST_F(HistoryTest, ALongHistoryIsCountedFromItsOpen) {
  const auto log = tmp.path() / "git.log";
  const auto delay = tmp.path() / "delay";
  fq::testing::WriteFile(delay, "0");
  // Not the ahead/behind counts of the branches.
  wrapGit("case \"$*\" in *--left-right*) ;; *rev-list*--count*) printf 'count\\n' >> '" + log.string() +
          "'; sleep $(cat '" + delay.string() + "');; esac");
  auto counted = [&] { return loggedCommands(log).size(); };
  auto import = [&](int from, int n) {
    std::string in;
    for (int i = from; i < from + n; ++i) {
      in += "commit refs/heads/main\ncommitter A <a@example.com> " + std::to_string(1700000000 + i) +
            " +0000\ndata 0\n";
      if (i == from && from > 0) in += "from refs/heads/main^0\n";
      in += "\n";
    }
    auto out = repo.Try({"fast-import", "--quiet"}, in);
    ASSERT_EQ(out.Exit, 0) << out.Stderr;
    repo.Git({"commit-graph", "write", "--reachable"});
  };

  import(0, 30);
  rebuild();
  std::string id = open();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(counted(), 0u) << "a short history is counted when asked";
  EXPECT_EQ(history->BranchCount(c, id, "HEAD").value_or(-1), 30);
  EXPECT_EQ(counted(), 1u);

  import(30, 20'000);
  rebuild();
  id = open();
  for (int i = 0; i < 500 && counted() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(counted(), 2u) << "the open counts a long history";
  EXPECT_EQ(history->BranchCount(c, id, "HEAD").value_or(-1), 20'030);
  EXPECT_EQ(counted(), 2u) << "and the tab's count is that one";

  fq::testing::WriteFile(delay, "20");
  rebuild();
  id = open();
  for (int i = 0; i < 500 && counted() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(counted(), 3u);
  EXPECT_FALSE(history->BranchCount(ctx::WithTimeout(c, std::chrono::milliseconds(200)), id, "HEAD").ok());
  fq::testing::WriteFile(delay, "0");
  EXPECT_EQ(history->BranchCount(c, id, "HEAD").value_or(-1), 20'030);
  EXPECT_EQ(counted(), 4u);

  fq::testing::WriteFile(delay, "20");
  rebuild();
  id = open();
  for (int i = 0; i < 500 && counted() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(counted(), 5u);
  const auto closing = std::chrono::steady_clock::now();
  rebuild();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
}

// The detail of one commit asked twice in a row (the top commit as the
// repository opens and again as History comes on screen) runs git once;
// the same commit without whitespace, or by a short name, is read anew.
TEST_F(HistoryTest, OneCommitsDetailAskedAgainRunsGitOnce) {
  repo.CommitFile("a.txt", "a\n", "first");
  repo.CommitFile("a.txt", "a \n", "second");
  const std::string id = open();
  const std::string head = base::TrimSpaceCopy(repo.Git({"rev-parse", "HEAD"}));
  auto shows = [&] {
    int n = 0;
    for (const auto& r : stateOf(id)->recentOutput(0))
      n += std::find(r.Args.begin(), r.Args.end(), "show") != r.Args.end();
    return n;
  };
  const int before = shows();
  auto first = history->CommitDetail(c, id, head);
  ASSERT_OK(first);
  const int oneRead = shows() - before;
  EXPECT_GT(oneRead, 0);
  auto again = history->CommitDetail(c, id, head);
  ASSERT_OK(again);
  EXPECT_EQ(shows() - before, oneRead);
  EXPECT_EQ(again->Hash, first->Hash);
  ASSERT_EQ(again->Diffs.size(), first->Diffs.size());
  EXPECT_EQ(again->Diffs[0].Additions, first->Diffs[0].Additions);
  ASSERT_OK(history->CommitDetailWhitespace(c, id, head, true));
  EXPECT_EQ(shows() - before, 2 * oneRead);
  ASSERT_OK(history->CommitDetail(c, id, head.substr(0, 12)));
  EXPECT_EQ(shows() - before, 3 * oneRead);
}

// The running "git log" children of this process whose folder is `dir`.
std::vector<std::string> historyLogChildPids(const std::string& dir) {
  namespace fs = std::filesystem;
  const std::string self = std::to_string(::getpid());
  const std::string want = fs::canonical(dir).string();
  std::vector<std::string> pids;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid != self) continue;
    std::ifstream cmd(e.path() / "cmdline");
    std::string argv((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    if (argv.find(std::string("\0log\0", 5)) == std::string::npos) continue;
    std::error_code cwdErr;
    if (fs::read_symlink(e.path() / "cwd", cwdErr).string() != want) continue;
    pids.push_back(pid);
  }
  return pids;
}

int historyLogChildrenIn(const std::string& dir) { return static_cast<int>(historyLogChildPids(dir).size()); }

// Every ref folder and ref file of the repository, set an hour back, so a
// change after it cannot be mistaken for one inside the stat's own tick.
void backdateRefStorage(const std::filesystem::path& gitDir) {
  namespace fs = std::filesystem;
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* f : {"HEAD", "config", "packed-refs"}) {
    std::error_code ec;
    fs::last_write_time(gitDir / f, past, ec);
  }
  fs::last_write_time(gitDir / "refs", past);
  for (const auto& e : fs::recursive_directory_iterator(gitDir / "refs")) fs::last_write_time(e.path(), past);
}

// A page leaves its log process waiting for the next one; a history that is
// not read on for the idle period must not keep it.
TEST_F(HistoryTest, IdleCursorEndsItsLogProcess) {
  // Enough commits that git blocks on the pipe instead of finishing.
  buildHistory(3000);
  setHistoryCursorIdle(std::chrono::milliseconds(50));
  const std::string id = open();
  model::HistoryRequest req;
  req.RepoID = id;
  req.Limit = 10;
  auto first = history->History(c, req);
  ASSERT_OK(first);
  ASSERT_TRUE(first->HasMore);
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return historyLogChildrenIn(repo.Str()) == 0; },
                                     std::chrono::seconds(120)));
  EXPECT_EQ(historyLogChildrenIn(repo.Str()), 0);
  // The next page starts afresh and is still the right one.
  req.Skip = 10;
  auto second = history->History(c, req);
  setHistoryCursorIdle(kHistoryCursorIdle);
  ASSERT_OK(second);
  expectSamePage(*second, freshPage(id, req), "after the idle period");
}

// With the usual idle period, the process waits for the next page.
TEST_F(HistoryTest, BusyCursorKeepsItsLogProcess) {
  buildHistory(3000);
  const std::string id = open();
  model::HistoryRequest req;
  req.RepoID = id;
  req.Limit = 10;
  ASSERT_OK(history->History(c, req));
  EXPECT_EQ(historyLogChildrenIn(repo.Str()), 1);
}

// A commit's diffs are gathered in blocks of a few thousand; one of more
// files than a block keeps every diff, in the file list's order.
TEST_F(HistoryTest, DetailOfMoreFilesThanABlockKeepsEveryDiffInOrder) {
  constexpr int kFiles = 4100;
  std::string in = "commit refs/heads/main\nmark :1\n";
  in += "author A <a@example.com> 1700000000 +0000\ncommitter A <a@example.com> 1700000000 +0000\n";
  in += "data 4\nwide\n";
  for (int i = 0; i < kFiles; ++i) {
    const std::string body = "line of " + std::to_string(i) + "\n";
    in += "M 100644 inline f" + std::to_string(i) + ".txt\ndata " + std::to_string(body.size()) + "\n" + body + "\n";
  }
  auto out = repo.Try({"fast-import", "--quiet"}, in);
  ASSERT_EQ(out.Exit, 0) << out.Stderr;
  repo.Git({"reset", "-q", "--hard", "main"});
  const std::string id = open();
  auto d = history->CommitDetail(c, id, "HEAD");
  ASSERT_OK(d);
  ASSERT_EQ(d->Files.size(), static_cast<size_t>(kFiles));
  ASSERT_EQ(d->Diffs.size(), d->Files.size());
  for (size_t i = 0; i < d->Diffs.size(); ++i) {
    ASSERT_EQ(d->Diffs[i].Path, d->Files[i].Path) << i;
    ASSERT_EQ(d->Diffs[i].Hunks.size(), 1u) << i;
  }
  const std::string last = d->Files.back().Path;
  const std::string number = last.substr(1, last.size() - 5);
  EXPECT_EQ(d->Diffs.back().Hunks[0].Lines.back().Text, "line of " + number);
}

// The open starts the log of the first history page, and the window's first
// page (of HEAD, or of every ref as the setting says) reads on from it
// instead of starting its own; a first page that asks for something else
// still gets its own log.
TEST_F(HistoryTest, TheOpenStartsTheFirstPagesLog) {
  buildHistory(3000);
  backdateRefStorage(repo / ".git");
  struct Case {
    std::string label;
    bool allSetting, allAsked;
    bool readsOn;
  } cases[] = {
      {"HEAD", false, false, true},
      {"every ref by the setting", true, true, true},
      {"every ref against the setting", false, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    ASSERT_OK(cfg->Update([&](config::Settings& s) -> Err {
                    s.Git.HistoryAll = k.allSetting;
                    return nullptr;
                  }).second);
    const std::string id = open();
    const auto primed = historyLogChildPids(repo.Str());
    ASSERT_EQ(primed.size(), 1u) << "the open started no log";
    model::HistoryRequest req;
    req.RepoID = id;
    req.Limit = 40;
    req.All = k.allAsked;
    auto page = history->History(c, req);
    ASSERT_OK(page);
    expectSamePage(*page, freshPage(id, req), "first page");
    const auto after = historyLogChildPids(repo.Str());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after == primed, k.readsOn);
    svc->Close();
  }
}

// A page learns whether the tips moved from the ref folders and the files git
// replaces, not from a stat per ref; a branch moved between two pages is still
// seen, loose, in a nested folder or packed.
TEST_F(HistoryTest, RefMovesBetweenPagesAreSeenWithoutAStatPerRef) {
  constexpr int kBranches = 300;
  buildHistory(3000);
  const std::string tip = repo.Head();
  // "packed" lives in packed-refs alone; the others are loose files.
  ASSERT_EQ(repo.Try({"update-ref", "--stdin"}, "create refs/heads/packed " + tip + "\n").Exit, 0);
  ASSERT_EQ(repo.Try({"pack-refs", "--all"}).Exit, 0);
  std::string refs;
  for (int i = 0; i < kBranches; ++i) refs += "create refs/heads/track" + std::to_string(i) + " " + tip + "\n";
  refs += "create refs/heads/feature/deep/topic " + tip + "\n";
  ASSERT_EQ(repo.Try({"update-ref", "--stdin"}, refs).Exit, 0);
  ASSERT_TRUE(std::filesystem::exists(repo / ".git/refs/heads/track0"));
  ASSERT_FALSE(std::filesystem::exists(repo / ".git/refs/heads/packed"));

  const std::string id = open();
  struct Move {
    std::string label, ref;
  };
  const std::vector<Move> moves = {
      {"loose branch", "refs/heads/track7"},
      {"branch in a nested folder", "refs/heads/feature/deep/topic"},
      {"packed branch", "refs/heads/packed"},
  };
  int round = 0;
  for (const Move& m : moves) {
    SCOPED_TRACE(m.label);
    backdateRefStorage(repo / ".git");
    model::HistoryRequest req;
    req.RepoID = id;
    req.All = true;
    // A limit of its own per round, so each round starts its own cursor.
    req.Limit = 10 + round++;
    auto first = history->History(c, req);
    ASSERT_OK(first);
    const auto pids = historyLogChildPids(repo.Str());
    ASSERT_EQ(pids.size(), 1u);
    req.Skip = req.Limit;
    const uint64_t before = historyRefStatCount();
    auto second = history->History(c, req);
    ASSERT_OK(second);
    EXPECT_LT(historyRefStatCount() - before, 50u) << "the next page stats every ref";
    EXPECT_EQ(historyLogChildPids(repo.Str()), pids) << "the next page did not read on";
    expectSamePage(*second, freshPage(id, req), "read on");
    // A commit newer than all others on that branch moves every later row by one.
    const std::string moved = base::TrimSpaceCopy(repo.Git({"commit-tree", "-p", m.ref, "-m", "moved " + m.label,
                                                            m.ref + "^{tree}"}));
    repo.Git({"update-ref", m.ref, moved});
    req.Skip += req.Limit;
    auto third = history->History(c, req);
    ASSERT_OK(third);
    expectSamePage(*third, freshPage(id, req), "after the move");
    EXPECT_NE(historyLogChildPids(repo.Str()), pids) << "the moved ref was not noticed";
  }
}

// A new load lists only the ref folders that changed since the load before
// it, taking that load's lists for the others; a branch in a folder made in
// between is still followed.
TEST_F(HistoryTest, ANewLoadListsOnlyTheRefFoldersThatChanged) {
  buildHistory(3000);
  const std::string tip = repo.Head();
  std::string refs;
  for (int i = 0; i < 50; ++i) refs += "create refs/heads/track" + std::to_string(i) + " " + tip + "\n";
  ASSERT_EQ(repo.Try({"update-ref", "--stdin"}, refs).Exit, 0);
  backdateRefStorage(repo / ".git");
  const std::string id = open();
  model::HistoryRequest req;
  req.RepoID = id;
  req.All = true;
  req.Limit = 10;
  ASSERT_OK(history->History(c, req));

  uint64_t before = historyRefFolderReadCount();
  ASSERT_OK(history->History(c, req));
  EXPECT_EQ(historyRefFolderReadCount() - before, 0u) << "a load with nothing moved listed the ref folders";

  ASSERT_EQ(repo.Try({"update-ref", "refs/heads/later/topic", tip}).Exit, 0);
  // Only what the new branch changed is set back, so every other folder
  // stats as the last load saw it.
  const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* changed : {"refs/heads/later/topic", "refs/heads/later", "refs/heads"})
    std::filesystem::last_write_time(repo / ".git" / changed, past);
  before = historyRefFolderReadCount();
  auto first = history->History(c, req);
  ASSERT_OK(first);
  expectSamePage(*first, freshPage(id, req), "first page");
  // refs/heads, which gained a folder, and the new folder.
  EXPECT_EQ(historyRefFolderReadCount() - before, 2u);
  const auto pids = historyLogChildPids(repo.Str());
  ASSERT_EQ(pids.size(), 1u);

  const std::string moved = base::TrimSpaceCopy(
      repo.Git({"commit-tree", "-p", "refs/heads/later/topic", "-m", "moved", "refs/heads/later/topic^{tree}"}));
  repo.Git({"update-ref", "refs/heads/later/topic", moved});
  req.Skip = 10;
  auto second = history->History(c, req);
  ASSERT_OK(second);
  expectSamePage(*second, freshPage(id, req), "after the move");
  EXPECT_NE(historyLogChildPids(repo.Str()), pids) << "the branch in the new folder was not followed";
}

}  // namespace
}  // namespace fq::service
