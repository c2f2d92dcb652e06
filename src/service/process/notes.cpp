// The notes service and the notes export file.
#include "service/process/notes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "store/db.h"

namespace fq::service {

namespace {

// A store page is capped; the export walks the pages until one comes back short.
constexpr int kExportPage = 2000;

// Go-compatible escaping on top of nlohmann's: markup characters and the two
// line separators are written as escapes. They occur only inside strings here.
std::string escapeForMarkup(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < in.size() && in[i + 1] == '\x80' && (in[i + 2] == '\xa8' || in[i + 2] == '\xa9')) {
      // The bytes E2 80 A8 and E2 80 A9 are U+2028 and U+2029 in UTF-8. Other characters that
      // start with E2 are copied byte by byte below.
      out += in[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      // Skips the two remaining bytes of the character; the loop's own step passes the first.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

Err writeFile0600(const std::string& path, const std::string& bytes) {
  // The mode given here applies only when the file is created, and the umask can narrow it. The
  // fchmod below sets it for a file that already existed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return NewError("open " + path + ": " + std::strerror(errno));
  (void)::fchmod(fd, 0600);
  size_t off = 0;
  while (off < bytes.size()) {
    // A write may take fewer bytes than asked: if 6 of 10 go out, the next round starts at offset
    // 6.
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return NewError("write " + path + ": " + std::strerror(err));
    }
    off += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result counts as well.
  if (::close(fd) != 0) return NewError("close " + path + ": " + std::strerror(errno));
  return nullptr;
}

Err renameErr(const std::string& from, const std::string& to, int err) {
  return NewError("rename " + from + " " + to + ": " + std::strerror(err));
}

}  // namespace

// Sizes are bytes, not characters, and are measured after trimming: 67 three-byte characters make
// 201 bytes and are refused as a title, while a body of 1,000,000 bytes plus two line feeds
// passes. The first failed check decides the message.
Result<ValidNote> validateNote(std::string_view title, std::string_view body) {
  title = base::TrimSpace(title);
  while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  if (title.empty()) return apperr::New(apperr::Kind::Validation, "notes.validate", "title is required");
  if (title.size() > kNoteTitleMax) return apperr::New(apperr::Kind::Validation, "notes.validate", "title is too long");
  if (body.size() > kNoteBodyMax) return apperr::New(apperr::Kind::Validation, "notes.validate", "body is too long");
  // The views still point into the caller's text, so the result takes its own copies.
  return ValidNote{std::string(title), std::string(body)};
}

Result<std::vector<model::Note>> Notes::List(const ctx::Context& ctx, std::string_view query) {
  // Asks for the first 500 matches and does no paging, which is why ExportJSON reads from the
  // store directly.
  return db_->ListNotes(ctx, query, 500, 0);
}

Result<int> Notes::Count(const ctx::Context& ctx) { return db_->NoteCount(ctx); }

Result<model::Note> Notes::Get(const ctx::Context& ctx, int64_t id) { return db_->GetNote(ctx, id); }

Result<model::Note> Notes::Create(const ctx::Context& ctx, std::string_view title, std::string_view body) {
  auto v = validateNote(title, body);
  if (!v.ok()) return v.error();
  auto n = db_->CreateNote(ctx, v->Title, v->Body);
  if (!n.ok()) return n.error();
  // Logs the id and no text of the note: log files go into the diagnostics archive, whose readme
  // says that it holds no note bodies.
  logger_.Info("note created", {{"id", n->ID}});
  return n;
}

Result<model::Note> Notes::Update(const ctx::Context& ctx, int64_t id, std::string_view title, std::string_view body) {
  auto v = validateNote(title, body);
  if (!v.ok()) return v.error();
  auto n = db_->UpdateNote(ctx, id, v->Title, v->Body);
  // An id that doesn't exist ends here with the store's own not_found error, and nothing is
  // logged.
  if (!n.ok()) return n.error();
  logger_.Info("note updated", {{"id", id}});
  return n;
}

Err Notes::Delete(const ctx::Context& ctx, int64_t id) {
  if (Err e = db_->DeleteNote(ctx, id)) return e;
  logger_.Info("note deleted", {{"id", id}});
  return nullptr;
}

std::string noteExportDocument(const std::vector<model::Note>& notes, base::SysTime exportedAt) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["version"] = 1;
  doc["exportedAt"] = base::FormatRFC3339Nano(exportedAt, true);
  // Created as an array up front, so that an export without notes carries [] and not null.
  auto arr = nlohmann::ordered_json::array();
  for (const auto& n : notes) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["id"] = n.ID;
    o["title"] = n.Title;
    o["body"] = n.Body;
    o["createdAt"] = base::FormatRFC3339Nano(n.CreatedAt, true);
    o["updatedAt"] = base::FormatRFC3339Nano(n.UpdatedAt, true);
    arr.push_back(std::move(o));
  }
  doc["notes"] = std::move(arr);
  // Invalid UTF-8 in a note becomes U+FFFD rather than failing the export.
  return escapeForMarkup(doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

Err Notes::ExportJSON(const ctx::Context& ctx, const std::string& path) {
  if (base::TrimSpace(path).empty()) return apperr::New(apperr::Kind::Validation, "notes.export", "missing destination path");
  std::vector<model::Note> all;
  // With 2500 notes the pages hold 2000 and 500, and the short one ends the loop. With exactly
  // 4000, a third, empty page ends it.
  for (int offset = 0;; offset += kExportPage) {
    auto page = db_->ListNotes(ctx, "", kExportPage, offset);
    if (!page.ok()) return page.error();
    all.insert(all.end(), page->begin(), page->end());
    if (page->size() < static_cast<size_t>(kExportPage)) break;
  }
  // The document is complete in memory before any file is opened, so a failed read from the store
  // leaves the destination as it was.
  std::string bytes = noteExportDocument(all, std::chrono::system_clock::now()) + "\n";

  // Lies beside the destination so that the rename stays within one folder. Until then an existing
  // export keeps its contents, even if writing fails.
  const std::string tmp = path + ".tmp";
  if (Err e = writeFile0600(tmp, bytes)) return apperr::New(apperr::Kind::IO, "notes.export.write", "", e);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Built at once, while errno still belongs to the rename.
    Err last = renameErr(tmp, path, errno);
    bool moved = false;
    // Second attempt with the old file out of the way. If the destination can't be unlinked, as
    // with a folder, it stays and the first error is the one reported.
    if (::unlink(path.c_str()) == 0) {
      moved = ::rename(tmp.c_str(), path.c_str()) == 0;
      if (!moved) last = renameErr(tmp, path, errno);
    }
    if (!moved) {
      ::unlink(tmp.c_str());
      return apperr::New(apperr::Kind::IO, "notes.export.rename", "", last);
    }
  }
  logger_.Info("notes exported", {{"path", path}, {"count", all.size()}});
  return nullptr;
}

}  // namespace fq::service
