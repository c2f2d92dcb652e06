// Bundle commands and the head listing reader.
#include "git/bundle.h"

#include <set>

#include "base/text.h"
#include "git/log.h"
#include "git/sync.h"

namespace fq::git {

// Builds the git commands that create, verify, list and fetch from bundle files, and turns the
// head listing into typed entries. File names follow "--", so one that starts with a dash is still
// a file. Creating and fetching trim the name and refuse a blank one, while verifying and listing
// pass it on as given. BundleHeads runs the listing and leaves the reading to ParseBundleHeads.
bool bundleSHA(std::string_view s) {
  // SHA-1 has 40 hex digits, SHA-256 has 64.
  if (s.size() != 40 && s.size() != 64) return false;
  for (char ch : s) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) return false;
  }
  return true;
}

Err CreateBundle(const ctx::Context& c, const Runner& r, const std::string& file, const std::vector<std::string>& refs) {
  std::string f(base::TrimSpace(file));
  if (f.empty()) return NewError("bundle destination is required");
  if (refs.empty()) return NewError("bundle requires at least one ref");
  // The refs follow "--", where git still reads "--all" and the like as
  // revision options.
  if (Err e = refuseOptionList("bundle ref", refs)) return e;
  std::vector<std::string> args = {"bundle", "create", "--", f};
  args.insert(args.end(), refs.begin(), refs.end());
  return r.RunOK(c, args);
}

Err CreateBundleAll(const ctx::Context& c, const Runner& r, const std::string& file) {
  std::string f(base::TrimSpace(file));
  if (f.empty()) return NewError("bundle destination is required");
  return r.RunOK(c, {"bundle", "create", "--", f, "--all"});
}

Err VerifyBundle(const ctx::Context& c, const Runner& r, const std::string& file) {
  return r.RunOK(c, {"bundle", "verify", "--", file});
}

std::vector<BundleHead> ParseBundleHeads(std::string_view out) {
  std::vector<BundleHead> heads;
  std::set<std::string> seen;
  for (std::string_view line : base::Split(out, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto f = splitFields(line);
    // The first line for a ref wins. The insert comes last, so a malformed line does not mark its
    // ref as seen and block a good one after it.
    if (f.size() != 2 || !bundleSHA(f[0]) || !seen.insert(f[1]).second) continue;
    // The listing has the hash first, the entry has the ref first.
    BundleHead h{f[1], f[0], "other"};
    if (h.Ref == "HEAD") {
      h.Kind = "head";
    } else if (base::HasPrefix(h.Ref, "refs/heads/")) {
      h.Kind = "branch";
    } else if (base::HasPrefix(h.Ref, "refs/tags/")) {
      h.Kind = "tag";
    }
    heads.push_back(std::move(h));
  }
  return heads;
}

Result<std::vector<BundleHead>> BundleHeads(const ctx::Context& c, const Runner& r, const std::string& file) {
  auto out = r.Output(c, {"bundle", "list-heads", "--", file});
  if (!out) return out.error();
  return ParseBundleHeads(*out);
}

Err FetchBundle(const ctx::Context& c, const Runner& r, const std::string& file,
                const std::vector<std::string>& refspecs) {
  std::string f(base::TrimSpace(file));
  if (f.empty()) return NewError("bundle path is required");
  // Git would pick a default ref to fetch if it got none, so an empty list ends here as success.
  if (refspecs.empty()) return nullptr;
  if (Err e = refuseOptionList("refspec", refspecs)) return e;
  // Without --no-tags git would also bring tags that point into the fetched history.
  std::vector<std::string> args = {"fetch", "--no-tags", "--", f};
  args.insert(args.end(), refspecs.begin(), refspecs.end());
  return r.RunOK(c, args);
}

}  // namespace fq::git
