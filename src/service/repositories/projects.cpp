// The projects service: builds the catalogue and converts its snapshots.
#include "service/repositories/projects.h"

#include "base/text.h"
#include "config/store.h"
#include "git/runner.h"
#include "projects/scan.h"
#include "store/db.h"

namespace fq::service {

model::ProjectSnapshot toModel(const projects::SnapshotPtr& s) {
  model::ProjectSnapshot out;
  if (!s) return out;
  out.Roots = s->Roots;
  out.Hidden = s->Hidden;
  out.Scanning = s->Scanning;
  out.Stale = s->Stale;
  out.ScannedAt = s->ScannedAt;
  out.Err = s->Err;
  out.Version = s->Version;
  out.Repos = s->Repos;
  // The catalogue's own statistics also keep when they were read, which the
  // screens have no use for.
  for (const auto& [path, st] : s->Stats)
    out.Stats[path] = {st.Upstream, st.Ahead, st.Behind, st.Dirty, st.DetachedHead, st.NotRepo};
  return out;
}

Projects::Projects(std::shared_ptr<store::DB> db, std::shared_ptr<config::Store> settings, logging::Logger logger,
                   std::function<std::vector<std::string>()> extraRoots,
                   std::function<bool(const std::string&)> isOpen)
    : db_(std::move(db)), logger_(std::move(logger)) {
  projects::Deps deps;
  deps.Store = db_.get();
  deps.ExtraRoots = std::move(extraRoots);
  deps.IsOpen = std::move(isOpen);
  // The git the user chose, else the one every other read starts
  // (FERNQUILL_GIT, then the search path): never another git's answers.
  deps.GitBinary = [settings]() -> std::string {
    std::vector<std::string> preferred;
    if (settings) preferred.push_back(std::string(base::TrimSpace(settings->Snapshot().Git.Binary)));
    return git::LikelyGit(preferred);
  };
  deps.WaitForSettle = true;
  svc_ = std::make_unique<projects::Service>(std::move(deps));
}

Projects::Projects(std::unique_ptr<projects::Service> svc, logging::Logger logger)
    : svc_(std::move(svc)), logger_(std::move(logger)) {}

Projects::~Projects() { Close(); }

model::ProjectSnapshot Projects::Snapshot() const { return svc_ ? toModel(svc_->Snapshot()) : model::ProjectSnapshot{}; }

model::ProjectSnapshot Projects::Restore() {
  if (!svc_) return {};
  svc_->Restore();
  return toModel(svc_->Snapshot());
}

void Projects::Subscribe(std::function<void(const model::ProjectSnapshot&)> callback) {
  if (!svc_) return;
  svc_->Subscribe([cb = std::move(callback)](const projects::SnapshotPtr& s) { cb(toModel(s)); });
}

void Projects::Scan() {
  if (svc_) svc_->Scan();
}

void Projects::ScanIfStale(std::chrono::seconds maxAge) {
  if (svc_) svc_->ScanIfStale(maxAge);
}

void Projects::Settled() {
  if (svc_) svc_->Settled();
}

void Projects::AddRoot(const std::string& path) {
  if (svc_) svc_->AddRoot(base::CleanPath(path));
}

void Projects::AddRepo(const std::string& path) {
  if (svc_) svc_->AddRepo(base::CleanPath(path));
}

std::string Projects::FirstRepo(const std::string& path) const { return projects::FirstRepo(path); }

void Projects::Hide(const std::string& path) {
  if (svc_) svc_->Hide(path);
}

void Projects::Unhide(const std::string& path) {
  if (svc_) svc_->Unhide(path);
}

void Projects::Close() {
  if (svc_) svc_->Close();
}

std::shared_ptr<Projects> NewProjects(std::shared_ptr<store::DB> db, std::shared_ptr<config::Store> settings,
                                      logging::Logger logger, std::function<std::vector<std::string>()> extraRoots,
                                      std::function<bool(const std::string&)> isOpen) {
  return std::make_shared<Projects>(std::move(db), std::move(settings), std::move(logger), std::move(extraRoots),
                                    std::move(isOpen));
}

}  // namespace fq::service
