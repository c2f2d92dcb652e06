// The SQLite connection wrapper: statements, queries, transactions and the
// exclusive hold that keeps one caller on the connection at a time.
#include "store/sqlite.h"

#include <sqlite3.h>

#include <chrono>
#include <optional>

namespace fq::store {

namespace {

// Runs SQL on one SQLite connection that threads share by taking turns. A call creates a Hold,
// which waits in acquire until the connection is free and gives it back when destroyed. Under that
// hold, runOne prepares, binds and steps a statement, while a progress hook stops it once the
// caller's context ends. Tx keeps one hold over all its statements, so no other caller can slip
// into the transaction. Close waits its turn and clears the handle, after which acquire fails with
// this error.
const Err& closedError() {
  static const Err e = NewError("sql: database is closed");
  return e;
}

Err sqliteError(sqlite3* db, int rc) { return NewError(SQLiteErrorText(db, rc)); }

// Finalises a prepared statement on every way out.
struct StmtPtr {
  sqlite3_stmt* s = nullptr;
  ~StmtPtr() {
    if (s) sqlite3_finalize(s);
  }
};

// Checks the count first, because SQLite would silently treat an unbound parameter as NULL.
Err bindAll(sqlite3* db, sqlite3_stmt* s, const Args& args) {
  int n = sqlite3_bind_parameter_count(s);
  if (static_cast<size_t>(n) != args.size())
    return NewError("sql: expected " + std::to_string(n) + " arguments, got " + std::to_string(args.size()));
  for (size_t i = 0; i < args.size(); ++i) {
    // SQLite numbers parameters from 1, so args[0] goes to parameter 1.
    int idx = static_cast<int>(i) + 1;
    int rc;
    if (auto* iv = std::get_if<int64_t>(&args[i])) {
      rc = sqlite3_bind_int64(s, idx, *iv);
    } else {
      const auto& t = std::get<std::string>(args[i]);
      // SQLITE_TRANSIENT makes SQLite copy the text, so the statement does not depend on how long
      // args lives. The explicit length keeps embedded zero bytes.
      rc = sqlite3_bind_text64(s, idx, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return sqliteError(db, rc);
  }
  return nullptr;
}

Value columnValue(sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
      return sqlite3_column_double(s, i);
    case SQLITE_TEXT: {
      // The text must be fetched before its byte count, since fetching may convert the value and
      // the count refers to the converted form.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i)));
    }
    case SQLITE_BLOB: {
      // SQLite returns a null pointer for a blob of zero length, which becomes an empty Blob and
      // not a null value.
      const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
      return Blob{std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i)))};
    }
    default:
      return std::monostate{};
  }
}

// Prepares one statement and runs it to the end, collecting rows when asked.
Err runOne(sqlite3* db, std::string_view sql, const Args& args, Rows* rows, ExecResult* res) {
  StmtPtr st;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st.s, &tail);
  if (rc != SQLITE_OK) return sqliteError(db, rc);
  if (!st.s) return nullptr;  // only white space or a comment
  if (Err e = bindAll(db, st.s, args)) return e;
  for (;;) {
    rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sqliteError(db, rc);
    if (rows) {
      int n = sqlite3_column_count(st.s);
      Row r;
      r.reserve(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) r.push_back(columnValue(st.s, i));
      rows->push_back(std::move(r));
    }
  }
  // Both numbers belong to the connection, not to the statement, so they must be read while the
  // caller still holds it. Statements other than INSERT, UPDATE and DELETE leave the earlier
  // numbers in place.
  if (res) {
    res->RowsAffected = sqlite3_changes64(db);
    res->LastInsertID = sqlite3_last_insert_rowid(db);
  }
  return nullptr;
}

// Stops a running statement once the caller's context ends.
int progressCallback(void* arg) {
  const auto* c = static_cast<const ctx::Context*>(arg);
  // A non-zero result makes the running sqlite3_step fail with SQLITE_INTERRUPT.
  return c->IsDone() ? 1 : 0;
}

// The context's error wins over SQLite's "interrupted" when the context ended.
Err preferContext(const ctx::Context& ctx, Err e) {
  if (!e) return e;
  if (Err ce = ctx.Error()) return ce;
  return e;
}

}  // namespace

// Call it right after the failure, because the next SQLite call on the handle may replace the
// message. Without a handle, the text comes from rc alone. The extended code is more exact: a
// broken UNIQUE constraint ends in "(2067)", where the basic code is 19.
std::string SQLiteErrorText(sqlite3* db, int rc) {
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int code = db ? sqlite3_extended_errcode(db) : rc;
  return msg + " (" + std::to_string(code) + ")";
}

int64_t IntAt(const Row& row, size_t i) {
  if (i >= row.size()) return 0;
  if (auto* v = std::get_if<int64_t>(&row[i])) return *v;
  if (auto* d = std::get_if<double>(&row[i])) return static_cast<int64_t>(*d);
  return 0;
}

std::string TextAt(const Row& row, size_t i) {
  if (i >= row.size()) return {};
  if (auto* s = std::get_if<std::string>(&row[i])) return *s;
  return {};
}

// Holds the connection for one call; installs the context's interrupt hook.
class Conn::Hold {
 public:
  Hold(Conn& c, const ctx::Context& ctx) : c_(c), ctx_(ctx) { err_ = c_.acquire(ctx_); }
  // Gives back only what was acquired. The hook is removed before the release because it points to
  // this caller's context, which may be gone when the next caller runs.
  ~Hold() {
    if (!err_) {
      if (c_.db_) sqlite3_progress_handler(c_.db_, 0, nullptr, nullptr);
      c_.release();
    }
  }
  Err error() const { return err_; }
  // Valid only when error() is empty, as a failed acquire may mean that the handle is null. The
  // hook runs about every 1000 virtual machine steps.
  sqlite3* db() {
    sqlite3_progress_handler(c_.db_, 1000, progressCallback, const_cast<ctx::Context*>(&ctx_));
    return c_.db_;
  }

 private:
  Conn& c_;
  const ctx::Context& ctx_;
  Err err_;
};

Result<std::unique_ptr<Conn>> Conn::Open(const ctx::Context& ctx, const std::string& path) {
  ctx::Context limited = ctx::WithTimeout(ctx, std::chrono::seconds(5));
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails. It must be closed, but only after
    // its error text has been read.
    Err e = sqliteError(db, rc);
    sqlite3_close_v2(db);
    return e;
  }
  sqlite3_extended_result_codes(db, 1);
  // Waits for other processes' locks are bounded by the open limit until the
  // pragmas set the lasting busy timeout.
  sqlite3_busy_timeout(db, 5000);
  std::unique_ptr<Conn> c(new Conn(db));
  if (Err e = limited.Error()) {
    (void)c->Close();
    return e;
  }
  // SQLite opens files lazily, so this first read is what detects a file that is not a database.
  auto ping = c->Query(limited, "PRAGMA schema_version");
  if (!ping.ok()) {
    Err e = ping.error();
    (void)c->Close();
    return e;
  }
  return c;
}

Conn::~Conn() { (void)Close(); }

Err Conn::acquire(const ctx::Context& ctx) {
  std::unique_lock lk(mu_);
  // An ended context fails here even if the connection is free.
  if (Err e = ctx.Error()) return e;
  bool free = cv_.wait(lk, ctx.Done(), [&] { return !busy_; });
  // The wait gives false only when the context ended while another caller still held the
  // connection.
  if (!free) return ctx.Error() ? ctx.Error() : ctx::Canceled();
  // Checked after the wait, because Close may have run in the meantime.
  if (!db_) return closedError();
  busy_ = true;
  return nullptr;
}

void Conn::release() {
  {
    std::lock_guard lk(mu_);
    busy_ = false;
  }
  // Callers of both acquire and Close wait on this variable, so all are woken and each checks
  // busy_ again.
  cv_.notify_all();
}

Result<ExecResult> Conn::Exec(const ctx::Context& ctx, std::string_view sql, const Args& args) {
  Hold h(*this, ctx);
  if (Err e = h.error()) return e;
  ExecResult res;
  if (Err e = preferContext(ctx, runOne(h.db(), sql, args, nullptr, &res))) return e;
  return res;
}

Result<Rows> Conn::Query(const ctx::Context& ctx, std::string_view sql, const Args& args) {
  Hold h(*this, ctx);
  if (Err e = h.error()) return e;
  Rows rows;
  if (Err e = preferContext(ctx, runOne(h.db(), sql, args, &rows, nullptr))) return e;
  return rows;
}

Err Conn::Tx(const ctx::Context& ctx, const std::vector<Statement>& stmts) {
  Hold h(*this, ctx);
  if (Err e = h.error()) return e;
  sqlite3* db = h.db();
  // IMMEDIATE takes the write lock at once, so a competing writer is met here, before any
  // statement has run, and there is nothing to roll back.
  if (Err e = preferContext(ctx, runOne(db, "BEGIN IMMEDIATE", {}, nullptr, nullptr))) return e;
  for (const auto& s : stmts) {
    if (Err e = runOne(db, s.SQL, s.Params, nullptr, nullptr)) {
      // The rollback must run even when the context has ended.
      sqlite3_progress_handler(db, 0, nullptr, nullptr);
      (void)runOne(db, "ROLLBACK", {}, nullptr, nullptr);
      return preferContext(ctx, e);
    }
  }
  // A failed commit, for example on a busy database, can leave the transaction open. Without the
  // rollback, the next BEGIN on this shared connection would fail.
  if (Err e = runOne(db, "COMMIT", {}, nullptr, nullptr)) {
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    (void)runOne(db, "ROLLBACK", {}, nullptr, nullptr);
    return preferContext(ctx, e);
  }
  return nullptr;
}

// fn must work on the raw handle only. Calling Exec, Query, Tx or Close on this Conn from inside
// it would wait for the hold that its own caller keeps.
Err Conn::With(const ctx::Context& ctx, const std::function<Err(sqlite3*)>& fn) {
  Hold h(*this, ctx);
  if (Err e = h.error()) return e;
  return preferContext(ctx, fn(h.db()));
}

Err Conn::Close() {
  std::unique_lock lk(mu_);
  // A close waits for the caller that holds the connection to finish.
  cv_.wait(lk, [&] { return !busy_; });
  // A second close finds no handle and succeeds, so the destructor may follow an explicit Close.
  if (!db_) return nullptr;
  int rc = sqlite3_close_v2(db_);
  Err e = rc == SQLITE_OK ? Err() : sqliteError(db_, rc);
  db_ = nullptr;
  lk.unlock();
  cv_.notify_all();
  return e;
}

}  // namespace fq::store
