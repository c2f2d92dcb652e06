// Test support for the data actions and the logs and about pages: a
// diagnostics and a notes service answering from tables a test fills and
// recording what they were asked. Linked only into tests.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "views/frame/testbench.h"

namespace fq::views::testing {

// Each override records its call and then returns a copy of the matching field. The fields are
// Results, so a test can assign either a value or an error, also between two calls.
class FakeDiagnostics : public ports::DiagnosticsAPI {
 public:
  Result<model::SystemInfo> info = model::SystemInfo{};
  Result<std::vector<model::Backup>> backups = std::vector<model::Backup>{};
  Result<model::Backup> backup = model::Backup{};
  Result<std::string> exported = std::string("/data/exports/logs/diagnostics-1.zip");
  Result<model::PathCheck> path = model::PathCheck{};
  Result<int64_t> cleared = int64_t{0};
  Result<std::vector<model::LogFile>> files = std::vector<model::LogFile>{};
  // Keyed by file name; a name without an entry makes Tail fail with NotFound, which is how tests
  // stand for a vanished log.
  std::map<std::string, Result<std::vector<std::string>>> tails;
  Err dataFolderErr, logFolderErr;
  // What was asked, in order: "info", "backups", "tail:<name>", ...
  mutable std::vector<std::string> calls;

  // The comma operator runs note first and returns its right-hand side. note can append from a
  // const method because `calls` is mutable.
  Result<model::SystemInfo> Info(const ctx::Context&) const override { return note("info"), info; }
  Result<std::vector<model::Backup>> Backups() const override { return note("backups"), backups; }
  Result<model::Backup> Backup(const ctx::Context&) const override { return note("backup"), backup; }
  Result<std::string> Export(const ctx::Context&) const override { return note("export"), exported; }
  Result<model::PathCheck> PathCheck(const ctx::Context&) const override { return note("path"), path; }
  Result<int64_t> ClearNotes(const ctx::Context&) const override { return note("clear"), cleared; }
  Err OpenDataFolder() const override { return note("data-folder"), dataFolderErr; }
  Err OpenLogFolder() const override { return note("log-folder"), logFolderErr; }
  Result<std::vector<model::LogFile>> LogFiles() const override { return note("files"), files; }
  Result<std::vector<std::string>> Tail(const std::string& name, int lines) const override {
    // The line count is part of the record, so Tail("app-2.log", 500) leaves "tail:app-2.log:500",
    // also when the lookup then fails.
    note("tail:" + name + ":" + std::to_string(lines));
    if (auto it = tails.find(name); it != tails.end()) return it->second;
    return apperr::New(apperr::Kind::NotFound, "logs.tail", "no such log file");
  }

  static model::LogFile file(const std::string& name, int64_t size = 100) {
    model::LogFile f;
    f.Name = name;
    f.Size = size;
    return f;
  }

 private:
  void note(std::string c) const { calls.push_back(std::move(c)); }
};

// Notes in memory: List filters by title or body, Delete removes by id.
class FakeNotes : public ports::NotesAPI {
 public:
  std::vector<model::Note> notes;
  Err listErr, deleteErr, exportErr;
  std::vector<std::string> queries, exportedTo;
  std::vector<int64_t> deleted;

  Result<std::vector<model::Note>> List(const ctx::Context&, std::string_view query) override {
    // Recorded before the error check, so a failing List still shows what was searched for.
    queries.emplace_back(query);
    if (listErr) return listErr;
    std::vector<model::Note> out;
    // The match is a case-sensitive substring test, and hits keep the order of `notes`.
    for (const model::Note& n : notes)
      if (query.empty() || n.Title.find(query) != std::string::npos || n.Body.find(query) != std::string::npos)
        out.push_back(n);
    return out;
  }
  Err Delete(const ctx::Context&, int64_t id) override {
    // The id is recorded even when the delete fails; with deleteErr set, `notes` stays as it was.
    deleted.push_back(id);
    if (deleteErr) return deleteErr;
    auto it = std::find_if(notes.begin(), notes.end(), [id](const model::Note& n) { return n.ID == id; });
    if (it == notes.end()) return apperr::New(apperr::Kind::NotFound, "store.notes.delete", "note not found");
    notes.erase(it);
    return nullptr;
  }
  // Writes no file: it keeps the path and answers with exportErr, which is success while unset.
  Err ExportJSON(const ctx::Context&, const std::string& path) override {
    exportedTo.push_back(path);
    return exportErr;
  }

  static model::Note note(int64_t id, const std::string& title, const std::string& body = "") {
    model::Note n;
    n.ID = id;
    n.Title = title;
    n.Body = body;
    return n;
  }
};

// A bench whose window has both services.
struct DataBench : AppBench<OpeningGit> {
  // Kept beside the window's own services so a test can change answers and read records after the
  // window is made.
  std::shared_ptr<FakeDiagnostics> diag;
  std::shared_ptr<FakeNotes> notesSvc;

  // The base is built before the members, so with() still sees both pointers; they are moved into
  // the members only afterwards.
  explicit DataBench(std::shared_ptr<FakeDiagnostics> d = std::make_shared<FakeDiagnostics>(),
                     std::shared_ptr<FakeNotes> n = std::make_shared<FakeNotes>())
      : AppBench(Clocks::Real, with(d, n)), diag(std::move(d)), notesSvc(std::move(n)) {}

  // Static because it runs while the base is being initialised, before this object's members
  // exist.
  static ports::Services with(const std::shared_ptr<FakeDiagnostics>& d, const std::shared_ptr<FakeNotes>& n) {
    ports::Services s;
    s.Diagnostics = d;
    s.Notes = n;
    return s;
  }
};

}  // namespace fq::views::testing
