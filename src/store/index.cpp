// The persisted project catalogue and the history-rewrite log.
#include <chrono>

#include "base/json.h"
#include "base/text.h"
#include "store/db.h"

namespace fq::store {

namespace {

// Stores two things: the project catalogue, which is replaced as a whole on each save, and a log
// of history rewrites, which grows row by row and is trimmed per repository. SaveIndex turns the
// catalogue into one list of statements for a single Tx call, and LoadIndex reads the tables back
// in the saved order. Times are kept as numbers or text with a special value for "not set", so
// each writer here has a reader that must use the same convention. The rewrite methods share one
// column list and one newest-first order.
constexpr int kRewriteKeep = 50;
// Written by scanTimeText and recognised by parseScanTime, so both must use this same text.
constexpr std::string_view kZeroTimeText = "0001-01-01T00:00:00Z";
// scanRewrite reads these columns by position, from id at 0 to created_at at 7, so a change of
// order here needs the same change there. The text stops before WHERE, and callers add their own
// condition.
constexpr std::string_view kRewriteColumns =
    "SELECT id, repo_id, kind, old_base, old_tip, new_base, new_tip, created_at FROM git_rewrites";

// The scan time is kept as text; the zero time keeps its conventional form so
// that a reader of the table can tell "never" from a real time.
std::string scanTimeText(base::SysTime t) {
  // The zero SysTime is the clock's epoch, so a scan time of exactly that instant would be stored
  // as "never".
  if (t == base::SysTime{}) return std::string(kZeroTimeText);
  return base::FormatRFC3339Nano(t, true);
}

// Text that does not parse gives the zero time, the same as "never scanned", so a damaged value
// does not fail the load.
base::SysTime parseScanTime(const std::string& s) {
  if (s == kZeroTimeText) return {};
  auto t = base::ParseRFC3339(s);
  return t ? *t : base::SysTime{};
}

// The catalogue's readings of other repositories, one JSON text in the state
// table: they are a cache of what a status said, and a reading that does not
// parse is only read again.
std::string statsText(const std::map<std::string, projects::RepoStat>& stats) {
  // Starts as an object, so that an empty map is written as {} and not as null.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [path, st] : stats) {
    out[path] = {{"upstream", st.Upstream}, {"ahead", st.Ahead},      {"behind", st.Behind},
                 {"dirty", st.Dirty},       {"notRepo", st.NotRepo},  {"detached", st.DetachedHead},
                 {"read", st.Read == base::SysTime{} ? 0 : base::UnixNanos(st.Read)},
                 {"stamp", st.Stamp}};
  }
  return base::MarshalJSON(out);
}

std::map<std::string, projects::RepoStat> parseStats(const std::string& text) {
  std::map<std::string, projects::RepoStat> out;
  // With exceptions turned off, broken text gives a discarded value. That is not an object either,
  // so the check below covers both cases and the result is empty.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return out;
  for (const auto& [path, v] : doc.items()) {
    // Only this entry is dropped; the other paths are still read.
    if (!v.is_object()) continue;
    projects::RepoStat st;
    // A key missing from the entry takes the default given here, so text written before a field
    // was added can still be read.
    st.Upstream = v.value("upstream", false);
    st.Ahead = v.value("ahead", 0);
    st.Behind = v.value("behind", 0);
    st.Dirty = v.value("dirty", 0);
    st.NotRepo = v.value("notRepo", false);
    st.DetachedHead = v.value("detached", false);
    // The reverse of statsText: 0 stands for "never read" and leaves the zero time in place.
    if (const int64_t ns = v.value("read", int64_t{0}); ns > 0) st.Read = base::FromUnixNanos(ns);
    st.Stamp = v.value("stamp", std::string());
    out[path] = std::move(st);
  }
  return out;
}

}  // namespace

// Returns the first column in whatever order the SQL asks for. Errors come back unwrapped, since
// the caller adds the Op.
Result<std::vector<std::string>> DB::stringColumn(const ctx::Context& ctx, std::string_view sql) {
  auto rows = Query(ctx, sql);
  if (!rows.ok()) return rows.error();
  std::vector<std::string> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(TextAt(r, 0));
  return out;
}

// Fills the index table by table. The first failing query returns its error and drops what was
// read so far, so callers don't get half an index.
Result<projects::Index> DB::LoadIndex(const ctx::Context& ctx) {
  projects::Index idx;
  auto rows = Query(ctx, "SELECT path, name, remote, branch, mtime FROM proj_repos ORDER BY pos");
  if (!rows.ok()) return apperr::New(apperr::Kind::Database, "store.projects.repos", "", rows.error());
  for (const auto& r : *rows) {
    projects::Repo repo;
    repo.Path = TextAt(r, 0);
    repo.Name = TextAt(r, 1);
    repo.Remote = TextAt(r, 2);
    repo.Branch = TextAt(r, 3);
    int64_t ns = IntAt(r, 4);
    // SaveIndex writes 0 for an unset time, so 0 must stay unset here and not become a date in
    // 1970.
    if (ns > 0) repo.Mtime = base::FromUnixNanos(ns);
    idx.Repos.push_back(std::move(repo));
  }
  auto roots = stringColumn(ctx, "SELECT path FROM proj_roots ORDER BY pos");
  if (!roots.ok()) return apperr::New(apperr::Kind::Database, "store.projects.column", "", roots.error());
  idx.Roots = std::move(*roots);
  auto hidden = stringColumn(ctx, "SELECT path FROM proj_hidden ORDER BY path");
  if (!hidden.ok()) return apperr::New(apperr::Kind::Database, "store.projects.column", "", hidden.error());
  idx.Hidden = std::move(*hidden);
  auto state = Query(ctx, "SELECT value FROM proj_state WHERE key = ?", {std::string("scanned_at")});
  if (!state.ok()) return apperr::New(apperr::Kind::Database, "store.projects.state", "", state.error());
  // A database that was never scanned has no such row, and ScannedAt keeps its zero value.
  if (!state->empty()) idx.ScannedAt = parseScanTime(TextAt(state->front(), 0));
  auto stats = Query(ctx, "SELECT value FROM proj_state WHERE key = ?", {std::string("stats")});
  if (!stats.ok()) return apperr::New(apperr::Kind::Database, "store.projects.state", "", stats.error());
  if (!stats->empty()) idx.Stats = parseStats(TextAt(stats->front(), 0));
  return idx;
}

// Replaces the stored catalogue with the given one. The deletes come first in the list, so the new
// rows do not meet old ones with the same path.
Err DB::SaveIndex(const ctx::Context& ctx, const projects::Index& index) {
  std::vector<Statement> stmts = {
      {"DELETE FROM proj_repos", {}},
      {"DELETE FROM proj_roots", {}},
      {"DELETE FROM proj_hidden", {}},
  };
  // Numbers the repositories 0, 1, 2 in their current order, which LoadIndex restores with ORDER
  // BY pos. The count starts again for the roots, which have their own table. Hidden paths have no
  // position and come back sorted by path.
  int64_t pos = 0;
  for (const auto& r : index.Repos) {
    int64_t ns = r.Mtime == base::SysTime{} ? 0 : base::UnixNanos(r.Mtime);
    stmts.push_back({"INSERT INTO proj_repos(path, name, remote, branch, mtime, pos) VALUES(?,?,?,?,?,?)",
                     {r.Path, r.Name, r.Remote, r.Branch, ns, pos++}});
  }
  pos = 0;
  for (const auto& root : index.Roots)
    stmts.push_back({"INSERT INTO proj_roots(path, pos) VALUES(?,?)", {root, pos++}});
  for (const auto& h : index.Hidden) stmts.push_back({"INSERT INTO proj_hidden(path) VALUES(?)", {h}});
  // proj_state is not cleared above, so the value is updated in place; rows under other keys are
  // left alone.
  stmts.push_back({"INSERT INTO proj_state(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = "
                   "excluded.value",
                   {std::string("scanned_at"), scanTimeText(index.ScannedAt)}});
  stmts.push_back({"INSERT INTO proj_state(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = "
                   "excluded.value",
                   {std::string("stats"), statsText(index.Stats)}});
  // Tx is called on the connection directly, without the null check that Exec makes, so the check
  // is repeated here.
  if (!conn_) return apperr::New(apperr::Kind::Database, "store.projects.save", "", NewError("sql: database is closed"));
  if (Err e = conn_->Tx(ctx, stmts)) return apperr::New(apperr::Kind::Database, "store.projects.save", "", e);
  return nullptr;
}

model::Rewrite scanRewrite(const Row& row) {
  model::Rewrite r;
  r.ID = IntAt(row, 0);
  r.RepoID = TextAt(row, 1);
  r.Kind = TextAt(row, 2);
  // Type is worked out from the stored text, and Kind keeps that text as it was.
  r.Type = model::ParseRewriteKind(r.Kind);
  r.OldBase = TextAt(row, 3);
  r.OldTip = TextAt(row, 4);
  r.NewBase = TextAt(row, 5);
  r.NewTip = TextAt(row, 6);
  int64_t ms = IntAt(row, 7);
  if (ms > 0) r.CreatedAt = base::FromUnixMillis(ms);
  return r;
}

Err DB::SaveRewrite(const ctx::Context& ctx, model::Rewrite& record) {
  // Only an unset time is filled in, so a caller may record a rewrite under an earlier time.
  if (record.CreatedAt == base::SysTime{}) record.CreatedAt = std::chrono::system_clock::now();
  record.Type = model::ParseRewriteKind(record.Kind);
  // The table keeps milliseconds while the record keeps its finer time, so a row read back can
  // differ from the record by less than one millisecond.
  int64_t ms = base::UnixMillis(record.CreatedAt);
  auto ins = Exec(ctx,
                  "INSERT INTO git_rewrites(repo_id, kind, old_base, old_tip, new_base, new_tip, created_at) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?)",
                  {record.RepoID, record.Kind, record.OldBase, record.OldTip, record.NewBase, record.NewTip, ms});
  if (!ins.ok()) {
    // Clears the record so that a caller cannot take the filled-in time for a sign that it was
    // stored.
    record = {};
    return apperr::New(apperr::Kind::Database, "store.rewrites.save", "", ins.error());
  }
  // Set before pruning, so the caller has the id even when the prune below fails.
  record.ID = ins->LastInsertID;
  // Keeps the newest 50 rows of this repository; a 51st pushes out the oldest. Equal times are
  // decided by the higher id. Since the order follows created_at, a record saved with a time older
  // than 50 others is itself removed here.
  auto prune = Exec(ctx,
                    "DELETE FROM git_rewrites WHERE repo_id = ? AND id NOT IN (SELECT id FROM git_rewrites WHERE "
                    "repo_id = ? ORDER BY created_at DESC, id DESC LIMIT ?)",
                    {record.RepoID, record.RepoID, int64_t{kRewriteKeep}});
  if (!prune.ok()) return apperr::New(apperr::Kind::Database, "store.rewrites.prune", "", prune.error());
  return nullptr;
}

Result<std::vector<model::Rewrite>> DB::ListRewrites(const ctx::Context& ctx, std::string_view repoID, int limit) {
  // A limit of 0, -1 or 51 becomes 50, and 1 to 50 are used as given. More would find nothing,
  // since pruning leaves at most 50.
  if (limit < 1 || limit > kRewriteKeep) limit = kRewriteKeep;
  auto rows = Query(ctx, std::string(kRewriteColumns) + " WHERE repo_id = ? ORDER BY created_at DESC, id DESC LIMIT ?",
                    {std::string(repoID), int64_t{limit}});
  if (!rows.ok()) return apperr::New(apperr::Kind::Database, "store.rewrites.list", "", rows.error());
  std::vector<model::Rewrite> out;
  for (const auto& r : *rows) out.push_back(scanRewrite(r));
  return out;
}

// The id alone would identify a row, but the repository must match too: asking for another
// repository's id gives "not found".
Result<model::Rewrite> DB::GetRewrite(const ctx::Context& ctx, std::string_view repoID, int64_t id) {
  auto rows = Query(ctx, std::string(kRewriteColumns) + " WHERE repo_id = ? AND id = ?", {std::string(repoID), id});
  if (!rows.ok()) return apperr::New(apperr::Kind::Database, "store.rewrites.get", "", rows.error());
  if (rows->empty()) return apperr::New(apperr::Kind::NotFound, "store.rewrites.get", "rewrite not found");
  return scanRewrite(rows->front());
}

Err DB::DeleteRewrite(const ctx::Context& ctx, std::string_view repoID, int64_t id) {
  auto r = Exec(ctx, "DELETE FROM git_rewrites WHERE repo_id = ? AND id = ?", {std::string(repoID), id});
  if (!r.ok()) return apperr::New(apperr::Kind::Database, "store.rewrites.delete", "", r.error());
  // A DELETE that matches nothing is not an error in SQL, so the row count is what tells a missing
  // rewrite from a deleted one.
  if (r->RowsAffected == 0) return apperr::New(apperr::Kind::NotFound, "store.rewrites.delete", "rewrite not found");
  return nullptr;
}

}  // namespace fq::store
