// The repository watcher's link to the platform's recursive file watcher.
#include "service/watch.h"

namespace fq::service {

WatchFilesFunc platformWatchFiles() {
  return [](const std::string& folder, WatchFilter, bool) -> Result<std::shared_ptr<FolderWatcher>> {
    return NewError("file watching is not available on this system: " + folder);
  };
}

}  // namespace fq::service
