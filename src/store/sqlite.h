// A thin RAII layer over the SQLite C API: one shared connection, bound
// parameters only, and a gate that lets one caller at a time hold it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"

struct sqlite3;

namespace fq::store {

struct Blob {
  std::string bytes;
  friend bool operator==(const Blob&, const Blob&) = default;
};

// A column value as SQLite typed it.
using Value = std::variant<std::monostate, int64_t, double, std::string, Blob>;
using Row = std::vector<Value>;
using Rows = std::vector<Row>;

// A bound parameter: always a 64-bit integer or a text.
using Arg = std::variant<int64_t, std::string>;
using Args = std::vector<Arg>;

struct ExecResult {
  int64_t RowsAffected = 0;
  int64_t LastInsertID = 0;
};

struct Statement {
  std::string SQL;
  Args Params;
};

// Column readers that follow the store's lenient rules: a missing column or a
// value of another type gives the fallback; a real number is truncated.
int64_t IntAt(const Row& row, size_t i);
std::string TextAt(const Row& row, size_t i);

class Conn {
 public:
  // Opens (and creates) the file read-write; the connection is checked with a
  // first read so that a file that is not a database fails here.
  static Result<std::unique_ptr<Conn>> Open(const ctx::Context& ctx, const std::string& path);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  Result<ExecResult> Exec(const ctx::Context& ctx, std::string_view sql, const Args& args = {});
  Result<Rows> Query(const ctx::Context& ctx, std::string_view sql, const Args& args = {});
  // All statements commit together or none does.
  Err Tx(const ctx::Context& ctx, const std::vector<Statement>& stmts);

  // Runs fn with the raw handle while holding the connection exclusively;
  // for work that the statement helpers cannot express (the online backup).
  Err With(const ctx::Context& ctx, const std::function<Err(sqlite3*)>& fn);

  // Closes the connection; later calls fail with a closed-connection error.
  Err Close();

 private:
  explicit Conn(sqlite3* db) : db_(db) {}

  class Hold;
  Err acquire(const ctx::Context& ctx);
  void release();

  sqlite3* db_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool busy_ = false;
};

// The text of the connection's last failure, as "message (code)".
std::string SQLiteErrorText(sqlite3* db, int rc);

}  // namespace fq::store
