// Web addresses on the repository's forge, made from a remote's fetch address
// without any network call: the repository, a commit, a branch, a tag, a
// comparison and a new pull request. Each gives the empty text when no link
// can be made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/repo.h"

namespace fq::views {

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
