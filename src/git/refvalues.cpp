// Ref reads and writes through rev-parse, for-each-ref and update-ref.
#include "git/refvalues.h"

#include <algorithm>
#include <set>

#include "base/text.h"

namespace fq::git {

Result<std::vector<RefValue>> RefsUnder(const ctx::Context& c, const Runner& r, const std::vector<std::string>& prefixes) {
  std::vector<std::string> args = {"for-each-ref", "--format=%(refname)%09%(objectname)"};
  args.insert(args.end(), prefixes.begin(), prefixes.end());
  auto out = r.Output(c, args);
  if (!out) return out.error();
  std::vector<RefValue> refs;
  for (std::string_view line : base::Split(*out, '\n')) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    refs.push_back({std::string(line.substr(0, tab)), base::TrimSpaceCopy(line.substr(tab + 1))});
  }
  return refs;
}

Result<std::map<std::string, std::string>> RefValuesUnder(const ctx::Context& c, const Runner& r,
                                                          const std::vector<std::string>& folders) {
  auto refs = RefsUnder(c, r, folders);
  if (!refs) return refs.error();
  std::map<std::string, std::string> values;
  for (RefValue& v : *refs) values[std::move(v.Ref)] = std::move(v.OID);
  return values;
}

Result<std::map<std::string, std::string>> RefValuesBeside(const ctx::Context& c, const Runner& r,
                                                           const std::vector<RefValue>& refs) {
  std::set<std::string> folders;
  for (const RefValue& v : refs) folders.insert(v.Ref.substr(0, v.Ref.rfind('/') + 1));
  return RefValuesUnder(c, r, {folders.begin(), folders.end()});
}

bool RefsStillAt(const ctx::Context& c, const Runner& r, const std::vector<RefValue>& refs) {
  auto now = RefValuesBeside(c, r, refs);
  if (!now) return false;
  return std::all_of(refs.begin(), refs.end(), [&](const RefValue& v) {
    const auto it = now->find(v.Ref);
    return it != now->end() && it->second == v.OID;
  });
}

Result<bool> HasBranchOrTag(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"for-each-ref", "--count=1", "--format=%(refname)", "refs/heads", "refs/tags"});
  if (!out) return out.error();
  return !base::IsBlank(*out);
}
Err SetRef(const ctx::Context& c, const Runner& r, const std::string& ref, const std::string& value) {
  return r.RunOK(c, {"update-ref", ref, value});
}

Err CreateRef(const ctx::Context& c, const Runner& r, const std::string& ref, const std::string& value) {
  // An empty old value: git refuses to replace a ref of the same name.
  return r.RunOK(c, {"update-ref", ref, value, ""});
}

Err DeleteRef(const ctx::Context& c, const Runner& r, const std::string& ref) {
  return r.RunOK(c, {"update-ref", "-d", ref});
}

Err DeleteRefAt(const ctx::Context& c, const Runner& r, const std::string& ref, const std::string& oid) {
  return r.RunOK(c, {"update-ref", "-d", ref, oid});
}

Err UpdateRefs(const ctx::Context& c, const Runner& r, const std::string& transaction) {
  return r.RunStdin(c, transaction, {"update-ref", "--stdin"}).Err;
}

}  // namespace fq::git
