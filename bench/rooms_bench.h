// The "files", "ai", "forge", "settings", "palette" and "workspace" groups of
// `make bench`: the Files tab and quick open over the files service, the AI
// rail and its dialogs while an answer streams, the pull-request screens over
// a fake forge and the reviews over a fake agent, the settings window's tabs,
// the command palette and its matcher, the logs page, the repository rail and
// the workspace page, each drawn as the window draws it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace fq::service {
class Git;
}

namespace fq::bench {

// On the generated repository, open in `git` as `id`: quick open's ranking
// over its 100,000-path quick list, and frames of the Files tab with its 1,000
// folders expanded; on a repository of its own, a folder of 2,000 entries, a
// 5,000-line preview and 500 search hits (files_rooms_bench.cpp).
void filesRoomRows(const std::shared_ptr<service::Git>& git, const std::string& id, std::vector<Row>& rows);

// The AI rail and the explanation dialog while 10,000 message chunks stream
// and over a finished 1 MiB answer, and the conflict suggestions dialog with
// 24 cards; the change review's map and the branch review's scope beside the
// git commands run bare, on the generated repository open in `git` as `id`
// (ai_bench.cpp).
void aiRows(const std::shared_ptr<service::Git>& git, const std::string& id, std::vector<Row>& rows);

// The pull-request list of 100 with their check summaries and the detail
// with 100 commits, 50 comments and a 64 KiB description, over a fake forge;
// the change review's map of 11,000 changes and the branch review with 200
// findings, over a fake agent (forge_bench.cpp).
void forgeRows(std::vector<Row>& rows);

// The settings window at 780 x 720: each tab's frame, the forge section with
// 40 hosts, the redraw after a write made elsewhere (settings_bench.cpp).
void settingsRows(std::vector<Row>& rows);

// pinyin::Match of a query over 10,000 labels, cold and warm; the command
// palette while a query is typed; the logs page's 500-line tail while its
// filter is typed (palette_bench.cpp).
void paletteRows(std::vector<Row>& rows);

// The overview of 30 small repositories it makes beside the same git
// commands run bare four folders at a time; the repository rail over a
// 5,000-repository catalogue: list and folder view, the hidden filter, a
// search typed; the workspace page's Activity tab with 300 commits and Code
// tab with 300 matches (workspace_bench.cpp).
void workspaceRows(std::vector<Row>& rows);

}  // namespace fq::bench
