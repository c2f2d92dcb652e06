// The project rail of a window: the catalogue of scanned repositories. Each
// call only queues work on the catalogue's own task; what it changes comes
// back as a new snapshot.
#pragma once

#include <chrono>
#include <string>

namespace fq::ports {

class ProjectsAPI {
 public:
  virtual ~ProjectsAPI() = default;
  virtual void Scan() {}
  // A scan when none runs and the catalogue is stale, never scanned, or
  // scanned at least `maxAge` ago.
  virtual void ScanIfStale(std::chrono::seconds maxAge) { (void)maxAge; }
  virtual void AddRoot(const std::string& path) { (void)path; }
  virtual void AddRepo(const std::string& path) { (void)path; }
  // The first repository below `path`, breadth first, or `path` itself.
  virtual std::string FirstRepo(const std::string& path) const { return path; }
  virtual void Hide(const std::string& path) { (void)path; }
  virtual void Unhide(const std::string& path) { (void)path; }
};

}  // namespace fq::ports
