// History pages with their lane graph, commit detail and the reflog.
#include <dirent.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <new>
#include <stop_token>
#include <thread>
#include <unordered_map>

#include "base/text.h"
#include "git/commitdetail.h"
#include "git/log.h"
#include "git/maintenance.h"
#include "git/reflog.h"
#include "model/graph.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/history/history.h"
#include "service/history/historyarea.h"
#include "service/changes/status.h"

namespace fq::service {

namespace {

std::atomic<uint64_t> refStats{0};
std::atomic<uint64_t> folderReads{0};

}  // namespace

// One stat of a path of the ref storage: what changes when git replaces it.
struct historyRefPath {
  std::string path;
  bool present = false;
  bool folder = false;
  int64_t ino = 0, size = 0, mtimeNs = 0, ctimeNs = 0;
  bool operator==(const historyRefPath&) const = default;
};

namespace {

// The stat of `path` into `p`'s fields (its path is left as it is).
void statInto(const std::string& path, historyRefPath& p) {
  refStats.fetch_add(1, std::memory_order_relaxed);
  struct stat sb {};
  if (::lstat(path.c_str(), &sb) != 0) return;
  p.present = true;
  p.folder = S_ISDIR(sb.st_mode);
  p.ino = static_cast<int64_t>(sb.st_ino);
  p.size = static_cast<int64_t>(sb.st_size);
  p.mtimeNs = static_cast<int64_t>(sb.st_mtim.tv_sec) * 1'000'000'000 + sb.st_mtim.tv_nsec;
  p.ctimeNs = static_cast<int64_t>(sb.st_ctim.tv_sec) * 1'000'000'000 + sb.st_ctim.tv_nsec;
}

historyRefPath statPath(std::string path) {
  historyRefPath p;
  p.path = std::move(path);
  statInto(p.path, p);
  return p;
}

// Whether `p` still stats as it did; checked on every page, so without a
// copy of its path.
bool statsAsBefore(const historyRefPath& p) {
  historyRefPath now;
  statInto(p.path, now);
  return now.present == p.present && now.folder == p.folder && now.ino == p.ino && now.size == p.size &&
         now.mtimeNs == p.mtimeNs && now.ctimeNs == p.ctimeNs;
}

// The names of the folders in `dir`, sorted. readdir's type saves a stat per
// entry; only entries of unknown type are stat'ed.
std::vector<std::string> subFolders(const std::string& dir) {
  folderReads.fetch_add(1, std::memory_order_relaxed);
  std::vector<std::string> subs;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return subs;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (e->d_type == DT_DIR) {
      subs.emplace_back(n);
      continue;
    }
    if (e->d_type != DT_UNKNOWN) continue;
    struct stat sb {};
    const std::string child = dir + "/" + std::string(n);
    if (::lstat(child.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) subs.emplace_back(n);
  }
  ::closedir(d);
  std::sort(subs.begin(), subs.end());
  return subs;
}

// Within this margin of the stamp's own time, a later change may carry the
// same time as the stat saw (file times come from a clock that moves in
// ticks; some file systems keep whole seconds), so such a stamp never
// matches and the next page reads afresh.
bool racyStamp(const historyRefPath& p, int64_t takenNs) {
  if (!p.present) return false;
  const bool wholeSeconds = p.mtimeNs % 1'000'000'000 == 0;
  const int64_t margin = wholeSeconds ? 2'000'000'000 : 50'000'000;
  // The change time is left out: a later change sets both times to its own,
  // so an old modification time alone tells it apart.
  return p.mtimeNs >= takenNs - margin;
}

int64_t realtimeNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

// What the ref storage looked like when a log started: the files git
// replaces whole and every ref folder.
struct historyRefsStamp {
  std::vector<historyRefPath> paths;
  // Each folder of `paths` by its path: its place there and the folders in it.
  struct listing {
    size_t at = 0;
    std::vector<std::string> subs;
  };
  std::unordered_map<std::string, listing> folders;
  int64_t takenNs = 0;
  bool racy = false;

  // `before`, the stamp of the log this one replaces, lends the folder lists
  // of the folders that still stat as they did: reading a folder of a
  // thousand loose refs cost more than the rest of a first page of our own.
  static historyRefsStamp Take(const git::Repo& repo, const historyRefsStamp* before = nullptr) {
    historyRefsStamp s;
    s.takenNs = realtimeNs();
    const std::string common = repo.CommonDir.empty() ? repo.GitDir : repo.CommonDir;
    s.paths.push_back(statPath(repo.GitDir + "/HEAD"));
    s.paths.push_back(statPath(repo.GitDir + "/config.worktree"));
    for (const char* f : {"/packed-refs", "/shallow", "/info/grafts", "/config", "/commondir"}) {
      s.paths.push_back(statPath(common + f));
    }
    s.stampFolders(common + "/refs", before);
    s.stampFolders(common + "/reftable", before);
    if (repo.GitDir != common) s.stampFolders(repo.GitDir + "/refs", before);
    // "--all" also starts from the HEAD of every linked work tree.
    s.stampFolders(common + "/worktrees", before);
    s.racy = std::any_of(s.paths.begin(), s.paths.end(),
                         [&s](const historyRefPath& p) { return racyStamp(p, s.takenNs); });
    return s;
  }

  // Whether every path still stats as it did: the same paths again, so the
  // folder walk is not repeated while nothing moved (a new or removed folder
  // changes its parent).
  bool Unchanged() const {
    if (racy) return false;
    return std::all_of(paths.begin(), paths.end(), statsAsBefore);
  }

 private:
  // `dir` and the folders below it (not its files: git writes every ref,
  // packed-refs and HEAD to a lock file renamed over the old one, and a
  // rename changes the folder it lands in), so a page costs a stat per ref
  // folder, not per ref.
  void stampFolders(const std::string& dir, const historyRefsStamp* before) {
    const size_t at = paths.size();
    paths.push_back(statPath(dir));
    if (!paths[at].present || !paths[at].folder) return;
    const std::vector<std::string>* lent = before ? before->listed(paths[at]) : nullptr;
    std::vector<std::string> subs = lent ? *lent : subFolders(dir);
    for (const auto& n : subs) stampFolders(dir + "/" + n, before);
    folders.emplace(dir, listing{at, std::move(subs)});
  }

  // The folders this stamp read in the folder `now` stats as, when the folder
  // stats as it did then and not within the tick of this stamp's own time
  // (an entry added in that tick may have left its time as it was).
  const std::vector<std::string>* listed(const historyRefPath& now) const {
    auto it = folders.find(now.path);
    if (it == folders.end()) return nullptr;
    const historyRefPath& then = paths[it->second.at];
    if (!(then == now) || racyStamp(then, takenNs)) return nullptr;
    return &it->second.subs;
  }
};

uint64_t historyRefStatCount() { return refStats.load(); }
uint64_t historyRefFolderReadCount() { return folderReads.load(); }

namespace {

std::atomic<int64_t> idleMillis{kHistoryCursorIdle.count()};

int64_t steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::chrono::milliseconds historyCursorIdle() { return std::chrono::milliseconds(idleMillis.load()); }
void setHistoryCursorIdle(std::chrono::milliseconds idle) { idleMillis.store(idle.count()); }

// The cursor lives only in its repository's state and is read and changed
// only under that state's historyMu.
struct historyCursor {
  std::string key;
  historyRefsStamp tips;
  std::unique_ptr<git::LogReader> reader;
  std::vector<git::LogEntry> ahead;  // read past the last page, starting at `next`
  int next = 0;
  // The rows this log gave the first page: the tab shown again, or a reload
  // while no ref moved, asks for them again, and a new log would walk the
  // history from its start for the same rows.
  std::vector<git::LogEntry> first;
  int firstAsked = 0;  // the rows asked of it; fewer came when the history is shorter
  std::atomic<int64_t> lastUse{0};  // steady milliseconds of the last page
  // Last, so it is stopped and joined before the reader it may end goes.
  std::jthread reaper;

  // Until the next page the log process waits on its full pipe, one per open
  // repository, however long the history stays unvisited: once the cursor
  // idles it is ended here. `mu` is the state's historyMu, which outlives
  // the cursor; it is only ever tried, since whoever holds it may be
  // replacing this cursor and joining this thread.
  void watchIdle(std::mutex& mu) {
    const auto idle = historyCursorIdle();
    lastUse.store(steadyMillis());
    reaper = std::jthread([this, &mu, idle](std::stop_token stop) {
      std::mutex waitMu;
      std::condition_variable_any wake;
      std::unique_lock waitLock(waitMu);
      int64_t notBefore = 0;
      while (!stop.stop_requested()) {
        const int64_t due = std::max(lastUse.load() + idle.count(), notBefore);
        const int64_t now = steadyMillis();
        if (now < due) {
          wake.wait_for(waitLock, stop, std::chrono::milliseconds(due - now), [] { return false; });
          continue;
        }
        std::unique_lock held(mu, std::try_to_lock);
        if (!held.owns_lock()) {
          // A page is being read: it counts as a use.
          notBefore = now + idle.count();
          continue;
        }
        reader.reset();
        ahead.clear();
        first.clear();
        firstAsked = 0;
        key.clear();
        return;
      }
    });
  }
};

namespace {

// What a cursor was started for: a page asking for anything else starts its own.
std::string historyCursorKey(const std::string& branch, bool all, const git::LogFilter& f, git::LogOrder order) {
  std::string key;
  for (const std::string* part : {&branch, &f.Grep, &f.Author, &f.Content}) {
    key += *part;
    key += '\0';
  }
  key += all ? "all" : "one";
  key += std::to_string(static_cast<int>(order));
  return key;
}

// Topological with a commit-graph, where git lists the first page of it at
// once; git's own order held back for children without one, where the
// topological order walks the whole history first. A load decides it with its
// first page, and its later pages keep it even when maintenance writes a
// commit-graph in between, so that they go on in the order the first began.
git::LogOrder historyOrder(repoState& st, bool firstPage) {
  int order = st.historyOrder.load();
  if (firstPage || order < 0) {
    order = static_cast<int>(git::HasCommitGraph(st.repo) ? git::LogOrder::Topo : git::LogOrder::ChildrenFirst);
    st.historyOrder.store(order);
  }
  return static_cast<git::LogOrder>(order);
}

// Under st.historyMu.
Err startHistoryCursor(const ctx::Context& c, repoState& st, std::string key, const std::string& branch, int skip,
                       bool all, const git::LogFilter& f, git::LogOrder order) {
  // Taken before git reads the refs, so a change while it starts counts as one.
  historyRefsStamp tips = historyRefsStamp::Take(st.repo, st.history ? &st.history->tips : nullptr);
  // The old cursor's process and idle watch end here.
  st.history.reset();
  auto reader = git::LogReader::Start(c, st.runner, branch, nullptr, skip, all, f, order);
  if (!reader) return reader.error();
  st.history = std::make_shared<historyCursor>();
  st.history->reader = std::move(*reader);
  st.history->key = std::move(key);
  st.history->tips = std::move(tips);
  st.history->next = skip;
  st.history->watchIdle(st.historyMu);
  return nullptr;
}

}  // namespace

void primeHistory(const ctx::Context& c, repoState& st, bool all) {
  std::unique_lock lock(st.historyMu, std::try_to_lock);
  if (!lock.owns_lock() || st.history) return;
  const git::LogFilter none;
  const git::LogOrder order = historyOrder(st, true);
  // A failure here (an unborn branch) is the first page's to report.
  (void)startHistoryCursor(c, st, historyCursorKey({}, all, none, order), {}, 0, all, none, order);
}

HistoryArea::HistoryArea(std::shared_ptr<Git> git) : gitArea(std::move(git)) {}

HistoryArea::~HistoryArea() {
  graphCtx_.Cancel();
  std::vector<std::thread> writes;
  {
    std::lock_guard lock(graphMu_);
    writes = std::move(graphWrites_);
  }
  for (std::thread& t : writes) t.join();
}

namespace {
// Below the window's own git, as the catalogue's scans run.
constexpr int kGraphNice = 10;
}  // namespace

void HistoryArea::writeCommitGraphOnce(repoState& st) {
  // A shallow repository's commit-graph is one git does not read.
  if (!st.hasGit() || st.repo.Shallow || git::HasCommitGraph(st.repo)) return;
  if (!settings().Git.WriteCommitGraph) return;
  const std::string common = st.repo.CommonDir.empty() ? st.repo.GitDir : st.repo.CommonDir;
  std::lock_guard lock(graphMu_);
  if (!graphAsked_.insert(common).second) return;
  // No write lock: git takes its own on the file, and a change the user
  // starts meanwhile must not wait for it.
  graphWrites_.emplace_back([c = graphCtx_, runner = st.runner, logger = logger_, name = st.repo.Name] {
    // The niceness is the thread's own on Linux and the git it starts inherits it.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kGraphNice);
    const auto started = std::chrono::steady_clock::now();
    if (Err e = git::WriteCommitGraph(c, runner)) {
      if (!c.IsDone()) logger.Warn("commit-graph not written", {{"name", name}, {"error", e.Text()}});
      return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    logger.Info("commit-graph written", {{"name", name}, {"ms", static_cast<int64_t>(ms.count())}});
  });
}

Result<std::vector<git::LogEntry>> HistoryArea::historyEntries(const ctx::Context& c, repoState& st, const std::string& branch,
                                                        const std::string& path, int skip, int count, bool all,
                                                        const git::LogFilter& f) {
  // A date bound may be relative to the present ("2 weeks ago"): each page
  // must read it at its own time, as a fresh log does. A followed path is
  // read afresh too: git follows renames differently behind "--skip", and the
  // pages must stay the ones a fresh log gives.
  const git::LogOrder order = historyOrder(st, skip == 0);
  std::unique_lock lock(st.historyMu, std::defer_lock);
  if (!f.Since.empty() || !f.Until.empty() || !path.empty() || !lock.try_lock()) {
    return path.empty() ? git::Log(c, st.runner, branch, skip, count, all, f, order)
                        : git::LogPath(c, st.runner, branch, path, skip, count, all, f, order);
  }
  std::string key = historyCursorKey(branch, all, f, order);
  // The first page again (the tab shown again) while no ref moved and in the
  // same order: the rows this log gave it.
  if (skip == 0 && st.history && st.history->firstAsked == count && st.history->key == key &&
      st.history->tips.Unchanged()) {
    st.history->lastUse.store(steadyMillis());
    return st.history->first;
  }
  const bool reuse = st.history && st.history->reader && st.history->key == key && st.history->next <= skip &&
                     st.history->tips.Unchanged();
  if (!reuse) {
    if (Err e = startHistoryCursor(c, st, std::move(key), branch, skip, all, f, order)) return e;
  }
  historyCursor& cur = *st.history;
  cur.lastUse.store(steadyMillis());
  auto fail = [&st](Err e) {
    st.history.reset();
    return e;
  };
  // Rows before the page (a caller that jumped ahead) are read and dropped.
  const size_t dropAhead = std::min(cur.ahead.size(), static_cast<size_t>(skip - cur.next));
  cur.ahead.erase(cur.ahead.begin(), cur.ahead.begin() + static_cast<std::ptrdiff_t>(dropAhead));
  cur.next += static_cast<int>(dropAhead);
  while (cur.next < skip) {
    auto dropped = cur.reader->Next(c, static_cast<size_t>(std::min(skip - cur.next, 4096)));
    if (!dropped) return fail(dropped.error());
    if (dropped->empty()) break;
    cur.next += static_cast<int>(dropped->size());
  }
  std::vector<git::LogEntry> out = std::move(cur.ahead);
  cur.ahead.clear();
  if (out.size() > static_cast<size_t>(count)) {
    cur.ahead.assign(std::make_move_iterator(out.begin() + count), std::make_move_iterator(out.end()));
    out.resize(static_cast<size_t>(count));
  }
  if (out.size() < static_cast<size_t>(count)) {
    auto more = cur.reader->Next(c, static_cast<size_t>(count) - out.size());
    if (!more) return fail(more.error());
    for (auto& e : *more) out.push_back(std::move(e));
  }
  cur.lastUse.store(steadyMillis());
  if (skip == 0) {
    cur.first = out;
    cur.firstAsked = count;
  }
  cur.next = skip + static_cast<int>(out.size());
  // The last row only tells whether more follow; it opens the next page.
  if (!out.empty() && out.size() == static_cast<size_t>(count)) {
    cur.ahead.insert(cur.ahead.begin(), out.back());
    --cur.next;
  }
  return out;
}

Result<model::HistoryPage> HistoryArea::History(const ctx::Context& c, const model::HistoryRequest& req) {
  std::string branch = req.All ? std::string() : req.Branch;
  auto held = begin(req.RepoID, "git.history", {{branch, "invalid branch"}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return model::HistoryPage{};
  const int limit = req.Limit > 0 ? req.Limit : 50;
  const int skip = req.Skip < 0 ? 0 : req.Skip;
  git::LogFilter f;
  f.Grep = base::TrimSpace(req.Grep);
  f.Author = base::TrimSpace(req.Author);
  f.Content = base::TrimSpace(req.Content);
  f.Since = base::TrimSpace(req.Since);
  f.Until = base::TrimSpace(req.Until);
  auto entries = historyEntries(c, st, branch, req.Path, skip, limit + 1, req.All, f);
  if (!entries.ok()) {
    if (isEmptyHistory(entries.error())) return model::HistoryPage{};
    return classify(c, "git.history", entries.error());
  }
  model::HistoryPage page;
  page.HasMore = static_cast<int>(entries->size()) > limit;
  page.Commits.reserve(std::min(entries->size(), static_cast<size_t>(limit)));
  for (size_t i = 0; i < entries->size() && static_cast<int>(i) < limit; ++i) {
    page.Commits.push_back(std::move((*entries)[i]));
  }
  // Lanes start afresh on every page: the graph is drawn from this page alone.
  model::AnnotateCommitGraph(page.Commits);
  // Only a shown repository asks for its history; by its first page the
  // window has what it needed first, and the next load lists in git's order.
  if (skip == 0) writeCommitGraphOnce(st);
  logger_.Debug("history page", {{"skip", req.Skip},
                                 {"limit", limit},
                                 {"commits", static_cast<int64_t>(page.Commits.size())},
                                 {"hasMore", page.HasMore}});
  return page;
}

namespace {

// Memory mapped for one block of records alone, so that freeing the block
// gives its pages back at once (freed heap memory stays with the process).
template <class T>
struct mappedAllocator {
  using value_type = T;
  mappedAllocator() = default;
  template <class U>
  mappedAllocator(const mappedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) { ::munmap(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const mappedAllocator<U>&) const {
    return true;
  }
};

using diffBlock = std::vector<model::Diff, mappedAllocator<model::Diff>>;
// About a megabyte of records a block.
constexpr size_t kDiffBlock = 4096;

}  // namespace

Result<model::CommitDetail> HistoryArea::CommitDetail(const ctx::Context& c, const std::string& id, const std::string& rev) {
  return CommitDetailWhitespace(c, id, rev, false);
}

namespace {

constexpr auto kDetailKept = std::chrono::seconds(30);
constexpr size_t kDetailKeptLines = 20000;

bool fullCommitID(std::string_view rev) {
  if (rev.size() != 40 && rev.size() != 64) return false;
  return rev.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Only a detail small enough that a copy costs little is kept: a large one
// is read again rather than held twice.
bool keepableDetail(const model::CommitDetail& d) {
  size_t lines = 0;
  for (const model::Diff& diff : d.Diffs)
    for (const model::Hunk& h : diff.Hunks) lines += h.Lines.size();
  return lines <= kDetailKeptLines;
}

Result<model::CommitDetail> readCommitDetail(const ctx::Context& c, repoState& st, const std::string& rev,
                                             bool ignoreWhitespace) {
  // Each file's diff becomes its display form as it is read, holding what a
  // shown diff holds (the file list keeps the whole counts). The diffs are
  // gathered in blocks mapped apart from the heap and each block is given
  // back to the system as soon as it has moved into the one vector of the
  // right size: gathered on the heap, a commit of 100,000 files held every
  // diff's record twice at the peak (the freed records stay resident).
  std::vector<diffBlock> diffs;
  size_t count = 0;
  auto d = git::ReadCommitDetail(c, st.runner, rev, ignoreWhitespace,
                                 [&diffs, &count](git::Diff&& diff) {
                                   if (diffs.empty() || diffs.back().size() == kDiffBlock) {
                                     diffs.emplace_back();
                                     diffs.back().reserve(kDiffBlock);
                                   }
                                   diffs.back().push_back(displayDiff(std::move(diff), kDiffLineCap));
                                   ++count;
                                 },
                                 // One line past the cap tells the cut apart from a file that fits.
                                 static_cast<size_t>(kDiffLineCap) + 1);
  if (!d.ok()) return classify(c, "git.commit-detail", d.error());
  model::CommitDetail out = std::move(*d);
  out.Diffs.reserve(count);
  for (diffBlock& block : diffs) {
    for (model::Diff& diff : block) out.Diffs.push_back(std::move(diff));
    diffBlock().swap(block);
  }
  return out;
}

}  // namespace

Result<model::CommitDetail> HistoryArea::CommitDetailWhitespace(const ctx::Context& c, const std::string& id,
                                                        const std::string& rawRev, bool ignoreWhitespace) {
  std::string rev = rawRev;
  auto held = begin(id, "git.commit-detail", {{rev, "invalid revision"}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string key = fullCommitID(rev) ? rev + (ignoreWhitespace ? " -w" : "") : std::string();
  if (!key.empty()) {
    std::lock_guard lk(st.detailMu);
    if (st.detail && st.detailKey == key && std::chrono::steady_clock::now() - st.detailAt < kDetailKept)
      return model::CommitDetail(*st.detail);
  }
  auto read = readCommitDetail(c, st, rev, ignoreWhitespace);
  if (!read.ok() || key.empty() || !keepableDetail(*read)) return read;
  std::lock_guard lk(st.detailMu);
  st.detailKey = key;
  st.detail = std::make_shared<const model::CommitDetail>(*read);
  st.detailAt = std::chrono::steady_clock::now();
  return read;
}

Result<std::vector<model::ReflogEntry>> HistoryArea::Reflog(const ctx::Context& c, const std::string& id, int count) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  auto entries = git::Reflog(c, held->st().runner, count);
  if (!entries.ok()) return classify(c, "git.reflog", entries.error());
  return entries;
}

}  // namespace fq::service
