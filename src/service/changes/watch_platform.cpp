// The repository watcher's link to the platform's recursive file watcher.
#include "platform/filewatch.h"
#include "service/changes/watch.h"

namespace fq::service {

namespace {

// Adapts the platform's watcher to FolderWatcher, the interface repoWatch reads from, and shares
// ownership of it. Calls are passed straight on; only the batches are converted.
class platformFolderWatcher : public FolderWatcher {
 public:
  explicit platformFolderWatcher(std::shared_ptr<platform::FileWatcher> w) : w_(std::move(w)) {}
  Result<std::vector<WatchEvent>> Next(const ctx::Context& c) override {
    auto batch = w_->Next(c);
    if (!batch.ok()) return batch.error();
    std::vector<WatchEvent> out;
    out.reserve(batch->size());
    for (const auto& ev : *batch) {
      // The operation becomes its name because readGit compares it as text, with "rename" for
      // instance.
      out.push_back({std::string(platform::OpName(ev.Op)), ev.Path, ev.OldPath, ev.IsDir});
    }
    return out;
  }
  void Close() override { (void)w_->Close(); }
  void WaitDone() override { w_->WaitDone(); }

 private:
  std::shared_ptr<platform::FileWatcher> w_;
};

}  // namespace

// Used when the service's dependencies supply no watchFiles of their own. The hint flag selects
// the kind of watch: repoWatch passes true for the work tree and false for the git folder.
WatchFilesFunc platformWatchFiles() {
  return [](const std::string& folder, WatchFilter filter, bool hint) -> Result<std::shared_ptr<FolderWatcher>> {
    // No window task may end a watch; only its Close does.
    const ctx::Context c = ctx::Background();
    auto w = hint ? platform::WatchHints(c, folder, std::move(filter)) : platform::WatchFiles(c, folder, std::move(filter));
    if (!w.ok()) return w.error();
    return std::shared_ptr<FolderWatcher>(std::make_shared<platformFolderWatcher>(*w));
  };
}

}  // namespace fq::service
