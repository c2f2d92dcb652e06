// Bundles: export of a scope of the repository, inspection, and an import
// that lands branches under remote-tracking refs and never moves a tag.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/os.h"
#include "base/text.h"
#include "git/bundle.h"
#include "git/refvalues.h"
#include "git/revisions.h"
#include "git/runner.h"
#include "service/core/classify.h"
#include "service/changes/exportfile.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

// Two GiB, 2147483648 bytes. The first factor is int64_t so that the product is computed in 64
// bits; in a 32-bit int it would overflow.
constexpr int64_t kBundleReadLimit = int64_t{2} * 1024 * 1024 * 1024;

// A ref the fetch is expected to write and the id it must have afterwards. ImportBundle fills
// these before the fetch and compares them with the repository after it.
struct pendingRef {
  std::string ref;
  std::string sha;
};

// Callers keep the returned pointer in a local for as long as they use the repoState reference
// taken from it.
Result<StatePtr> bundleRepo(const Git& g, const std::string& id, std::string_view op) {
  auto found = g.state(id);
  if (!found.ok()) return found.error();
  if (!(*found)->hasGit()) return apperr::New(apperr::Kind::GitNotRepo, op, "repository has no Git metadata");
  return found;
}

// The default value, with exists false and an empty id, means a ref that is missing. That is an
// answer, not a failure, and failures travel in the Result instead.
struct refState {
  bool exists = false;
  std::string id;
};

Result<refState> bundleRefState(const ctx::Context& c, repoState& st, const std::string& ref) {
  auto id = git::VerifyRevision(c, st.runner, ref, {.quiet = true});
  if (!id.ok()) {
    const auto* ce = id.error().As<git::CommandError>();
    // Exit code 1 of the quiet lookup is read as "no such ref". After a cancel the same code stays
    // an error; otherwise an interrupted lookup would pass for a missing ref, and an import would
    // plan to create something that may already exist.
    if (ce && ce->ExitCode == 1 && !c.IsDone()) return refState{};
    return id.error();
  }
  refState out;
  out.id = std::move(*id);
  out.exists = !out.id.empty();
  return out;
}

// While reading a bundle, a failure that is not a cancellation is put down to the bundle itself.
// The original error stays wrapped inside.
Err bundleReadError(const ctx::Context& c, std::string_view op, const Err& err) {
  const bool cancelled = c.IsDone() || ctx::IsContextError(err);
  return apperr::New(cancelled ? apperr::Kind::Cancelled : apperr::Kind::GitBundleInvalid, op, "", err);
}

// The context is asked first, because a git process ended by a cancel also looks like a failed
// command.
Err bundleExportError(const ctx::Context& c, const Err& err) {
  if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "git.bundle.export", "", err);
  return classify(c, "git.bundle.export", err);
}

Err bundleFetchError(const ctx::Context& c, const Err& err) {
  if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "git.bundle.import", "", err);
  if (const auto* ce = err.As<git::CommandError>()) {
    // Both streams are lowercased, so the phrases below must be written in lower case or they
    // would never match. The line break keeps the end of one stream and the start of the other
    // from forming a phrase together.
    const std::string text = base::ToLowerASCII(ce->Stderr + "\n" + ce->Stdout);
    if (containsAny(text, {"does not look like a v2 or v3 bundle", "early eof", "index-pack died", "pack is corrupt",
                           "invalid bundle", "missing prerequisite", "bad object", "unable to read", "checksum"})) {
      return apperr::New(apperr::Kind::GitBundleInvalid, "git.bundle.import", "", err);
    }
  }
  return classify(c, "git.bundle.import", err);
}

// Ignores case, so "b.LOCK" is refused just like "b.lock".
bool endsWithLock(std::string_view s) { return base::HasSuffix(base::ToLowerASCII(s), ".lock"); }

Result<std::string> absolutePath(const std::string& path, std::string_view op) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) return apperr::New(apperr::Kind::IO, op, "", NewError(ec.message()));
  // Works on the text alone: "a/../b" becomes "a/b" without its first step, that is "b", and
  // symbolic links are not resolved.
  return abs.lexically_normal().string();
}

Result<std::string> bundleFileForRead(const std::string& raw, std::string_view op) {
  const std::string path = base::TrimSpaceCopy(raw);
  if (path.empty()) return apperr::New(apperr::Kind::Validation, op, "missing bundle path");
  auto abs = absolutePath(path, op);
  if (!abs.ok()) return abs;
  struct stat info {};
  if (::stat(abs->c_str(), &info) != 0) {
    // Saved at once, since building the error below may make calls that overwrite errno.
    const int err = errno;
    return apperr::New(err == ENOENT ? apperr::Kind::NotFound : apperr::Kind::IO, op, "",
                       base::NewPathError("stat", *abs, err));
  }
  // stat follows symbolic links, so a link to a regular file is accepted, while folders, pipes and
  // devices are refused before git opens them.
  if (!S_ISREG(info.st_mode)) return apperr::New(apperr::Kind::GitBundleInvalid, op, "bundle is not a regular file");
  // A file of exactly the limit still passes.
  if (info.st_size > kBundleReadLimit) return apperr::New(apperr::Kind::GitBundleTooLarge, op, "bundle exceeds the read limit");
  return abs;
}

// Verification comes before the ref list is read, so callers get refs only from a bundle that git
// accepted in this repository. A bundle without refs is an error, which means a successful result
// is never empty.
Result<std::vector<model::BundleRef>> inspectBundleAt(const ctx::Context& c, repoState& st, const std::string& file,
                                                      std::string_view op) {
  if (Err e = git::VerifyBundle(c, st.runner, file)) return bundleReadError(c, op, e);
  auto heads = git::BundleHeads(c, st.runner, file);
  if (!heads.ok()) return bundleReadError(c, op, heads.error());
  if (heads->empty()) return apperr::New(apperr::Kind::GitBundleInvalid, op, "bundle contains no refs");
  return heads;
}

// What the export hands to git, plus the normalised scope and name for the report. The name stays
// empty for the "all" and "head" scopes.
struct exportArgs {
  std::vector<std::string> revisions;
  std::string scope, name;
};

// Turns the request into git revisions and checks that they exist before a file is written. Scope
// " Branch " with name "refs/heads/feature/x" gives scope "branch", name "feature/x" and the
// single revision "refs/heads/feature/x". For "all" and "head" the given name is ignored.
Result<exportArgs> bundleExportArgs(const ctx::Context& c, repoState& st, std::string_view rawScope,
                                    std::string_view rawName) {
  constexpr std::string_view op = "git.bundle.export";
  exportArgs out;
  out.scope = base::ToLowerASCII(base::TrimSpace(rawScope));
  if (out.scope.empty()) out.scope = "all";
  std::string name = base::TrimSpaceCopy(rawName);
  if (out.scope == "all") {
    // Checked up front because git refuses to create an empty bundle, and this way the caller gets
    // a validation message instead of a git failure.
    auto refs = git::HasBranchOrTag(c, st.runner);
    if (!refs.ok()) return classify(c, op, refs.error());
    if (!*refs) return apperr::New(apperr::Kind::Validation, op, "repository has no refs to export");
    out.revisions = {"--all"};
    return out;
  }
  if (out.scope == "head") {
    auto head = bundleRefState(c, st, "HEAD");
    if (!head.ok()) return classify(c, op, head.error());
    if (!head->exists) return apperr::New(apperr::Kind::Validation, op, "HEAD has no commit to export");
    out.revisions = {"HEAD"};
    return out;
  }
  const bool branch = out.scope == "branch";
  if (!branch && out.scope != "tag") return apperr::New(apperr::Kind::Validation, op, "unknown bundle scope");
  const std::string prefix = branch ? "refs/heads/" : "refs/tags/";
  // Only the prefix of the chosen kind is cut. With scope "tag", "refs/heads/x" stays whole and is
  // looked up as "refs/tags/refs/heads/x".
  if (base::HasPrefix(name, prefix)) name.erase(0, prefix.size());
  if (!validBundleRefName(name))
    return apperr::New(apperr::Kind::Validation, op, branch ? "invalid branch name" : "invalid tag name");
  // The full ref name keeps a branch and a tag of the same short name apart.
  auto ref = bundleRefState(c, st, prefix + name);
  if (!ref.ok()) return classify(c, op, ref.error());
  if (!ref->exists) return apperr::New(apperr::Kind::NotFound, op, branch ? "branch not found" : "tag not found");
  out.revisions = {prefix + name};
  out.name = name;
  return out;
}

}  // namespace

// Checks a name without its "refs/heads/" or "refs/tags/" prefix, and without running git. It
// guards both names asked for in an export and names read from a bundle. The length limit counts
// bytes, not characters.
bool validBundleRefName(std::string_view name) {
  if (name.empty() || name.size() > 1024 || name == "@") return false;
  if (name.front() == '-' || name.front() == '/' || name.back() == '/' || name.back() == '.') return false;
  if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos ||
      name.find('\\') != std::string_view::npos) {
    return false;
  }
  for (unsigned char ch : name) {
    // The unsigned type matters: where char is signed, the bytes of "ü" would be negative, count
    // as 32 or less, and be refused as control characters.
    if (ch <= 32 || ch == 127 || std::string_view("*:?[^~").find(static_cast<char>(ch)) != std::string_view::npos) {
      return false;
    }
  }
  size_t start = 0;
  // Checks the parts between slashes. For "feature/x", of size 9, start goes from 0 to 8 and then
  // to 10, which ends the loop. In "a//b" the second part is empty, so the name is refused.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part.front() == '.' || endsWithLock(part)) return false;
    start = end + 1;
  }
  return true;
}

// The prefix becomes one level of "refs/remotes/bundle/<prefix>/", so a slash is not among the
// allowed characters. A leading dash is fine, as the prefix only ever appears inside a longer ref
// name.
bool validBundlePrefix(std::string_view prefix) {
  if (prefix.empty() || prefix.size() > 64 || prefix.front() == '.' || prefix.back() == '.' || endsWithLock(prefix)) {
    return false;
  }
  return std::all_of(prefix.begin(), prefix.end(),
                     [](unsigned char ch) { return std::isalnum(ch) || ch == '.' || ch == '_' || ch == '-'; });
}

Result<model::BundleInfo> RepoTools::ExportBundle(const ctx::Context& c, const std::string& id,
                                            const std::string& destination, const model::BundleSpec& spec,
                                            bool replace) {
  constexpr std::string_view op = "git.bundle.export";
  auto found = bundleRepo(*git_, id, op);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  // The destination is settled before the scope is looked at, so a bad path is reported first when
  // both are wrong.
  auto target = exportDestination(st, destination, op, replace);
  if (!target.ok()) return target.error();
  auto args = bundleExportArgs(c, st, spec.Scope, spec.Name);
  if (!args.ok()) return args.error();
  model::BundleInfo info;
  info.Path = target->path;
  info.Scope = args->scope;
  info.Name = args->name;
  // Read back and verified before it takes the destination's place.
  Err written = writeExport(*target, replace, op, [&](const std::string& tmp) -> Err {
    // This exact list is the mark of the "all" scope. The other scopes yield "HEAD" or a name
    // starting with "refs/", so they cannot be mistaken for it.
    Err created = args->revisions == std::vector<std::string>{"--all"}
                      ? git::CreateBundleAll(c, st.runner, tmp)
                      : git::CreateBundle(c, st.runner, tmp, args->revisions);
    if (created) return bundleExportError(c, created);
    struct stat made {};
    // A failed stat is tolerated and leaves the size at its initial value.
    if (::stat(tmp.c_str(), &made) == 0) info.Size = made.st_size;
    auto heads = git::BundleHeads(c, st.runner, tmp);
    if (!heads.ok()) return bundleExportError(c, heads.error());
    info.Refs = std::move(*heads);
    if (info.Refs.empty()) return apperr::New(apperr::Kind::GitBundleInvalid, op, "bundle contains no refs");
    if (Err e = git::VerifyBundle(c, st.runner, tmp)) return bundleExportError(c, e);
    return nullptr;
  });
  if (written) return written;
  logger_.Info("bundle exported", {{"scope", info.Scope}, {"refs", info.Refs.size()}});
  return info;
}

Result<std::vector<model::BundleRef>> RepoTools::InspectBundle(const ctx::Context& c, const std::string& id,
                                                         const std::string& path) {
  auto found = bundleRepo(*git_, id, "git.bundle.inspect");
  if (!found.ok()) return found.error();
  auto file = bundleFileForRead(path, "git.bundle.inspect");
  if (!file.ok()) return file.error();
  return inspectBundleAt(c, **found, *file, "git.bundle.inspect");
}

Result<model::BundleImport> RepoTools::ImportBundle(const ctx::Context& c, const std::string& id, const std::string& path,
                                              const std::string& rawPrefix) {
  constexpr std::string_view op = "git.bundle.import";
  auto found = bundleRepo(*git_, id, op);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  auto file = bundleFileForRead(path, op);
  if (!file.ok()) return file.error();
  model::BundleImport out;
  out.Path = *file;
  out.Prefix = base::TrimSpaceCopy(rawPrefix);
  // Checked before the bundle is verified, so a bad prefix costs no git command.
  if (!validBundlePrefix(out.Prefix)) return apperr::New(apperr::Kind::Validation, op, "invalid bundle prefix");
  auto refs = inspectBundleAt(c, st, *file, op);
  if (!refs.ok()) return refs.error();
  // A bundle with branches often lists HEAD as well, which would only repeat a commit the branches
  // bring. HEAD is therefore imported, as "head" under the prefix, only when there is no branch.
  const bool hasBranch =
      std::any_of(refs->begin(), refs->end(), [](const model::BundleRef& r) { return r.Kind == "branch"; });
  const std::string tracking = "refs/remotes/bundle/" + out.Prefix + "/";
  std::vector<std::string> refspecs;
  std::vector<pendingRef> creations, updates;
  // Plans the import without changing a ref. With prefix "usb", branch "main" becomes
  // "+refs/heads/main:refs/remotes/bundle/usb/main". One invalid name refuses the whole bundle,
  // and since the fetch comes later, nothing has been written by then.
  for (const model::BundleRef& r : *refs) {
    if (r.Kind == "tag") {
      // Relies on the kind "tag" meaning that the ref starts with "refs/tags/"; the length is cut
      // without another look.
      const std::string name = r.Ref.substr(std::string_view("refs/tags/").size());
      if (!validBundleRefName(name)) return apperr::New(apperr::Kind::GitBundleInvalid, op, "bundle contains an invalid tag ref");
      auto local = bundleRefState(c, st, r.Ref);
      if (!local.ok()) return classify(c, op, local.error());
      // An existing tag is never moved, whatever it names.
      if (local->exists) {
        out.Skipped.push_back(r.Ref);
        continue;
      }
      // No leading "+", unlike the branch refspec below, so git is not told to force a tag.
      refspecs.push_back("refs/tags/" + name + ":refs/tags/" + name);
      creations.push_back({r.Ref, r.SHA});
      continue;
    }
    if (r.Kind == "other") {
      out.Ignored.push_back(r.Ref);
      continue;
    }
    if (r.Kind == "head" && hasBranch) continue;
    std::string target = tracking + "head";
    if (r.Kind == "branch") {
      const std::string name = r.Ref.substr(std::string_view("refs/heads/").size());
      if (!validBundleRefName(name)) {
        return apperr::New(apperr::Kind::GitBundleInvalid, op, "bundle contains an invalid branch ref");
      }
      target = tracking + name;
    }
    auto local = bundleRefState(c, st, target);
    if (!local.ok()) return classify(c, op, local.error());
    // Already at the bundle's commit, so there is nothing to fetch. Importing the same bundle
    // again ends up here for its branches.
    if (local->exists && local->id == r.SHA) {
      out.Skipped.push_back(target);
      continue;
    }
    // The "+" lets the tracking ref follow a branch that was rewound or rewritten, which is not a
    // fast-forward.
    refspecs.push_back("+" + r.Ref + ":" + target);
    (local->exists ? updates : creations).push_back({target, r.SHA});
  }
  // Skipped when there is nothing to fetch, because git given no refspec would choose its own
  // default. The write lock covers the fetch alone.
  if (!refspecs.empty()) {
    std::lock_guard lock(st.write);
    if (Err e = git::FetchBundle(c, st.runner, *file, refspecs)) return bundleFetchError(c, e);
  }
  // A fetch that reports success is not taken at its word: each planned ref must now exist with
  // the bundle's id. A mismatch fails the import but does not undo refs that were written.
  for (const auto* list : {&creations, &updates}) {
    for (const pendingRef& p : *list) {
      auto now = bundleRefState(c, st, p.ref);
      if (!now.ok()) return classify(c, op, now.error());
      if (!now->exists || now->id != p.sha) return apperr::New(apperr::Kind::Git, op, "bundle fetch did not write " + p.ref);
    }
  }
  for (const pendingRef& p : creations) out.Created.push_back(p.ref);
  for (const pendingRef& p : updates) out.Updated.push_back(p.ref);
  // Sorted so that the result does not depend on the order of refs in the bundle.
  for (auto* list : {&out.Created, &out.Updated, &out.Skipped, &out.Ignored}) std::sort(list->begin(), list->end());
  if (!refspecs.empty()) {
    logger_.Info("bundle imported", {{"created", out.Created.size()}, {"updated", out.Updated.size()}});
  }
  return out;
}

}  // namespace fq::service
