// Notes and the key/value table.
#include <chrono>

#include "base/text.h"
#include "store/db.h"

namespace fq::store {

namespace {

// Stores notes and key/value entries through the DB's Exec and Query, turning rows into model
// values and failures into errors tagged with the operation's name. Note reads share one column
// list and one row reader, which must agree on column order. Creating or updating a note writes
// first and then reads the row back through GetNote, so callers receive what was stored. Times are
// kept as Unix milliseconds.
constexpr std::string_view kNoteColumns = "SELECT id, title, body, created_at, updated_at FROM notes";

int64_t nowMillis() { return base::UnixMillis(std::chrono::system_clock::now()); }

}  // namespace

// Puts a backslash before each LIKE wildcard and before the backslash itself, so "a_b" becomes
// "a\_b" and no longer matches "axb". It works only in a LIKE that declares backslash as its
// ESCAPE character.
std::string escapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

// Reads by position: id, title, body, created_at, updated_at. A row with fewer than five columns
// gives an empty note, and a column of another type gives that field's zero or empty value, so one
// odd row does not fail a whole list.
model::Note scanNote(const Row& row) {
  if (row.size() < 5) return {};
  model::Note n;
  if (auto* id = std::get_if<int64_t>(&row[0])) n.ID = *id;
  n.Title = TextAt(row, 1);
  n.Body = TextAt(row, 2);
  // Accepts integers only. A real number such as 2.5 gives 0 here, whereas IntAt would truncate it
  // to 2.
  auto ms = [&](size_t i) -> int64_t {
    auto* v = std::get_if<int64_t>(&row[i]);
    return v ? *v : 0;
  };
  n.CreatedAt = base::FromUnixMillis(ms(3));
  n.UpdatedAt = base::FromUnixMillis(ms(4));
  return n;
}

Result<std::vector<model::Note>> DB::ListNotes(const ctx::Context& ctx, std::string_view query, int limit,
                                               int offset) {
  query = base::TrimSpace(query);
  std::string sql(kNoteColumns);
  Args args;
  // A blank query adds no WHERE clause and lists all notes. Otherwise "50%" becomes the pattern
  // "%50\%%", bound once for the title and once for the body.
  if (!query.empty()) {
    sql += " WHERE (title LIKE ? ESCAPE '\\' OR body LIKE ? ESCAPE '\\')";
    std::string pattern = "%" + escapeLike(query) + "%";
    args.push_back(pattern);
    args.push_back(pattern);
  }
  // The id breaks ties between notes updated in the same millisecond; without it, pages fetched by
  // offset could repeat or skip notes.
  sql += " ORDER BY updated_at DESC, id DESC LIMIT ? OFFSET ?";
  // Zero or a negative limit means the default of 500, and larger requests are capped at 2000.
  // This matters because SQLite reads a negative LIMIT as no limit.
  if (limit <= 0) limit = 500;
  if (limit > 2000) limit = 2000;
  if (offset < 0) offset = 0;
  args.push_back(int64_t{limit});
  args.push_back(int64_t{offset});
  auto rows = Query(ctx, sql, args);
  if (!rows.ok()) return apperr::New(apperr::Kind::Database, "store.notes.list", "", rows.error());
  std::vector<model::Note> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(scanNote(r));
  return out;
}

Result<model::Note> DB::GetNote(const ctx::Context& ctx, int64_t id) {
  auto rows = Query(ctx, std::string(kNoteColumns) + " WHERE id = ?", {id});
  if (!rows.ok()) return apperr::New(apperr::Kind::Database, "store.notes.get", "", rows.error());
  if (rows->empty()) return apperr::New(apperr::Kind::NotFound, "store.notes.get", "note not found");
  return scanNote(rows->front());
}

Result<model::Note> DB::CreateNote(const ctx::Context& ctx, std::string_view title, std::string_view body) {
  // One clock reading serves both columns, so a new note has equal creation and update times.
  int64_t now = nowMillis();
  auto r = Exec(ctx, "INSERT INTO notes(title, body, created_at, updated_at) VALUES(?, ?, ?, ?)",
                {std::string(title), std::string(body), now, now});
  if (!r.ok()) return apperr::New(apperr::Kind::Database, "store.notes.create", "", r.error());
  return GetNote(ctx, r->LastInsertID);
}

Result<model::Note> DB::UpdateNote(const ctx::Context& ctx, int64_t id, std::string_view title,
                                   std::string_view body) {
  auto r = Exec(ctx, "UPDATE notes SET title = ?, body = ?, updated_at = ? WHERE id = ?",
                {std::string(title), std::string(body), nowMillis(), id});
  if (!r.ok()) return apperr::New(apperr::Kind::Database, "store.notes.update", "", r.error());
  // SQLite counts the rows that the WHERE matched even if the new values equal the old ones, so
  // zero means that the id does not exist.
  if (r->RowsAffected == 0) return apperr::New(apperr::Kind::NotFound, "store.notes.update", "note not found");
  return GetNote(ctx, id);
}

Err DB::DeleteNote(const ctx::Context& ctx, int64_t id) {
  auto r = Exec(ctx, "DELETE FROM notes WHERE id = ?", {id});
  if (!r.ok()) return apperr::New(apperr::Kind::Database, "store.notes.delete", "", r.error());
  if (r->RowsAffected == 0) return apperr::New(apperr::Kind::NotFound, "store.notes.delete", "note not found");
  return nullptr;
}

Result<int64_t> DB::ClearNotes(const ctx::Context& ctx) {
  auto r = Exec(ctx, "DELETE FROM notes");
  if (!r.ok()) return apperr::New(apperr::Kind::Database, "store.notes.clear", "", r.error());
  return r->RowsAffected;
}

Result<int> DB::NoteCount(const ctx::Context& ctx) {
  auto rows = Query(ctx, "SELECT COUNT(*) FROM notes");
  if (!rows.ok()) return apperr::New(apperr::Kind::Database, "store.notes.count", "", rows.error());
  if (rows->empty() || rows->front().empty()) return 0;
  auto* v = std::get_if<int64_t>(&rows->front()[0]);
  return v ? static_cast<int>(*v) : 0;
}

// A missing key is not an error: it returns a default KVValue. Found is what tells it apart from a
// key stored with an empty value.
Result<KVValue> DB::GetKV(const ctx::Context& ctx, std::string_view key) {
  auto rows = Query(ctx, "SELECT value FROM app_kv WHERE key = ?", {std::string(key)});
  if (!rows.ok()) return apperr::New(apperr::Kind::Database, "store.kv.get", "", rows.error());
  if (rows->empty()) return KVValue{};
  return KVValue{TextAt(rows->front(), 0), true};
}

// Inserts or overwrites in one statement, so no separate existence check is needed and two writers
// of one key cannot collide between check and insert.
Err DB::SetKV(const ctx::Context& ctx, std::string_view key, std::string_view value) {
  auto r = Exec(ctx,
                "INSERT INTO app_kv(key, value, updated_at) VALUES(?, ?, ?) ON CONFLICT(key) DO UPDATE SET value = "
                "excluded.value, updated_at = excluded.updated_at",
                {std::string(key), std::string(value), nowMillis()});
  if (!r.ok()) return apperr::New(apperr::Kind::Database, "store.kv.set", "", r.error());
  return nullptr;
}

}  // namespace fq::store
