// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/forge.h"
#include "model/repo.h"
#include "views/ui/design.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the pull-request screens.
struct PullRequestsFace {
  // A push or its scan ended: a create waiting for it goes out once the
  // remote has the branch.
  virtual void pushEnded() = 0;

 protected:
  ~PullRequestsFace() = default;
};

// The display name of a provider; "Auto-detect" (with the detected one) for none chosen.
std::string forgeProviderLabel(const std::string& provider, const std::string& detected = {});

// [SECTION] Links on the forge

// Web addresses on the repository's forge, made from a remote's fetch address
// without any network call: the repository, a commit, a branch, a tag, a
// comparison and a new pull request. Each gives the empty text when no link
// can be made.
std::string browserURLForRemote(std::string_view address);
std::string commitBrowserURL(std::string_view address, std::string_view commit);
std::string branchBrowserURL(std::string_view address, std::string_view branch);
std::string tagBrowserURL(std::string_view address, std::string_view tag);
std::string pullRequestURL(std::string_view address, std::string_view branch);
std::string compareBrowserURL(std::string_view address, std::string_view baseRev, std::string_view head);

// The fetch address links are made for: the upstream's remote when the list
// has one of exactly that name (even with an empty address), else the first
// "origin", else the first remote; empty without remotes.
std::string preferredRemoteFetchURLIn(const std::vector<model::Remote>& remotes, std::string_view upstream);

}  // namespace fq::views
