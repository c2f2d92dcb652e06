// The projects service: the project catalogue offered to the application core
// and the screens in the shared model's terms.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logging/logging.h"
#include "model/project.h"
#include "projects/service.h"
#include "ports/projects.h"

namespace fq::config {
class Store;
}
namespace fq::store {
class DB;
}

namespace fq::service {

class Projects : public ports::ProjectsAPI {
 public:
  // The catalogue over the database's project index; its git runs are the
  // git of the settings, or the one the rest of the program starts.
  // `isOpen` tells the repositories a window has open (may be absent).
  Projects(std::shared_ptr<store::DB> db, std::shared_ptr<config::Store> settings, logging::Logger logger,
           std::function<std::vector<std::string>()> extraRoots,
           std::function<bool(const std::string&)> isOpen = nullptr);
  // Over an already built catalogue (tests, or a catalogue with other deps).
  Projects(std::unique_ptr<projects::Service> svc, logging::Logger logger);
  ~Projects();

  model::ProjectSnapshot Snapshot() const;
  model::ProjectSnapshot Restore();
  void Subscribe(std::function<void(const model::ProjectSnapshot&)> callback);
  void Scan() override;
  void ScanIfStale(std::chrono::seconds maxAge) override;
  // The first window's shown repository has settled: the readings of the
  // other catalogued repositories may start.
  void Settled();
  void AddRoot(const std::string& path) override;
  void AddRepo(const std::string& path) override;
  std::string FirstRepo(const std::string& path) const override;
  void Hide(const std::string& path) override;
  void Unhide(const std::string& path) override;
  void Close();

 private:
  std::shared_ptr<store::DB> db_;  // keeps the index store alive as long as the catalogue
  std::unique_ptr<projects::Service> svc_;
  logging::Logger logger_;
};

std::shared_ptr<Projects> NewProjects(std::shared_ptr<store::DB> db, std::shared_ptr<config::Store> settings,
                                      logging::Logger logger, std::function<std::vector<std::string>()> extraRoots,
                                      std::function<bool(const std::string&)> isOpen = nullptr);

// The conversion; the result shares nothing with the catalogue.
model::ProjectSnapshot toModel(const projects::SnapshotPtr& snapshot);

}  // namespace fq::service
