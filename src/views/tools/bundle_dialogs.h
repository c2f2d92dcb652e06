// State of the bundle dialogs: exporting the open repository into a bundle
// file, importing a picked bundle under a prefix and the import's result, with
// the plain rules for file names, prefixes and ref listings.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/repoadmin.h"
#include "views/frame/window_context.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;

struct BranchesFace;
struct TagsFace;

// [SECTION] Rules

// A file-name-safe form of `name`: letters, digits, ".", "_" and "-" kept,
// each run of anything else one "-", no ".", "_" or "-" at either end, at
// most 48 characters; `fallback` when nothing is left.
std::string sanitizeBundleName(std::string_view name, std::string_view fallback);
// Whether `prefix`, trimmed, may name the folder imported branches go under.
bool validBundlePrefix(std::string_view prefix);
// Why `prefix`, trimmed, may not: the first rule it breaks in the catalogue's
// words; empty when it may or is blank, which the disabled button already says.
std::string bundlePrefixProblem(std::string_view prefix);
// The prefix an import proposes for a bundle file: its name without the extension, made safe.
std::string bundlePrefixFromPath(std::string_view path);
// The file name an export proposes for the repository `repoName` and `scope`.
std::string suggestedBundleName(std::string_view repoName, std::string_view scope, std::string_view branch);
// Up to 12 names, one per line, then how many more there are.
std::string bundleRefText(const std::vector<std::string>& names);
std::string bundleRefList(const std::vector<model::BundleRef>& refs);

// [SECTION] Screen state

inline constexpr size_t kBundleRefLines = 12;

struct BundleDialogsLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<BranchesFace> branchesFace;
  Link<TagsFace> tagsFace;
};

struct BundleDialogs : BundleDialogsLinks {
  explicit BundleDialogs(const BundleDialogsLinks& links) : BundleDialogsLinks(links) {}

  // The export dialog: "all", "branch" or "head", and the branch for "branch".
  bool bundleExportOpen = false, bundleExportBusy = false;
  std::string bundleScope = "all", bundleBranch;

  // The picked bundle, inspected, and the import dialog over its refs.
  bool bundleInspectBusy = false;
  bool bundleImportOpen = false, bundleImportBusy = false;
  std::string bundleImportPath, bundleImportPrefix;
  // git's refusal of the last import and the prefix it was for: said inside
  // the dialog while that prefix stands.
  std::string bundleImportError, bundleImportErrorPrefix;
  std::vector<model::BundleRef> bundleImportRefs;

  // The last import's result and its dialog; kept until the next import.
  std::shared_ptr<const model::BundleImport> bundleImportResult;
  bool bundleImportResultOpen = false;

  // The dialogs of a repository that is no longer shown; a running task ends
  // on its own and drops its result.
  void Close();

  // The application menu and the palette.
  void ExportBundle();
  void ImportBundle();
  // The dialogs' buttons.
  void exportBundleNow();
  void runImportBundle();
  // The window's dialog pass.
  void bundleExportModal();
  void bundleImportModal();
  void bundleImportResultModal();

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  // Both entry points: a repository with git behind it, the service, and the flow idle.
  bool bundleReady(bool busy) const;
};

}  // namespace fq::views
