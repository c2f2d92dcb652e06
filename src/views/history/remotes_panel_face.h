// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/repo.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the remotes panel and its forge links.
struct RemotesFace {
  virtual void reloadRemotes() = 0;
  // The remote list as last read.
  virtual const std::vector<model::Remote>& shownRemotes() const = 0;
  // The remote the panel has chosen; none when no row is.
  virtual std::optional<model::Remote> chosenRemote() const = 0;
  // The fetch address forge links are made for.
  virtual std::string preferredRemoteFetchURL() const = 0;
  // Opens a forge link through the host; an empty one says none can be made.
  virtual void openBrowserLink(const std::string& url) = 0;
  virtual void openCommitOnRemote(const std::string& commit) = 0;
  virtual void copyCommitLink(const std::string& commit) = 0;
  virtual void openBranchOnRemote(const std::string& branch) = 0;
  virtual void copyBranchLink(const std::string& branch) = 0;
  virtual void openPullRequestForBranch(const std::string& branch) = 0;

 protected:
  ~RemotesFace() = default;
};

}  // namespace fq::views
