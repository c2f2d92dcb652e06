// The "panels", "stashes" and "bisect" groups of `make bench`: the tool
// panels, the stash pane and the bisect dialog, each drawn as the window draws
// it (App::View in a headless frame with the real fonts) over the real
// repository services, and their loads beside the git commands they run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace fq::service {
class Git;
}

namespace fq::bench {

// The tags, reflog and compare panels on a repository of their own (10,000
// tags, a long reflog, a 100,000-line file rewritten whole), the recovery
// panel on 200 snapshots, and the compare file list of the generated
// repository's root against its tip: loads beside their git commands, and
// frames while each list scrolls and filters.
void panelRows(const std::shared_ptr<service::Git>& git, const std::string& id, std::vector<Row>& rows);

// On repositories of their own: the configuration panel over 5,000 entries,
// the worktrees panel over 500 worktrees and the LFS panel's patterns and
// lock picker over a 20,000-path quick list; loads beside their git commands,
// frames while the lists scroll and filter (toolpanels_bench.cpp).
void toolPanelRows(const std::shared_ptr<service::Git>& git, std::vector<Row>& rows);

// On a repository of its own: the stash pane's file list of a stash of
// 10,000 files beside the git command it runs, and frames while it scrolls.
void stashRows(std::vector<Row>& rows);

// On a repository of its own: frames of the automated bisect dialog while
// the command it runs prints 200,000 lines (toolpanels_bench.cpp).
void bisectRows(std::vector<Row>& rows);

}  // namespace fq::bench
