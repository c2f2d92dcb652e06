// The repositories open in the windows of this process, shared by every
// window's repository service and read by the project catalogue.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace fq::service {

// Counted, because two windows may open one repository and the first to close
// must not make it look unopened to the other.
class OpenedRepos {
 public:
  void Add(const std::string& path) {
    std::lock_guard lock(mu_);
    ++paths_[path];
  }
  void Remove(const std::string& path) {
    std::lock_guard lock(mu_);
    auto it = paths_.find(path);
    if (it == paths_.end()) return;
    if (--it->second == 0) paths_.erase(it);
  }
  bool Has(const std::string& path) const {
    std::lock_guard lock(mu_);
    return paths_.count(path) > 0;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, int> paths_;
};

}  // namespace fq::service
