// Branch listing, tags, remotes, clone and the workspace summary.
#include "git/refs.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <tuple>

#include "base/text.h"
#include "git/stash.h"
#include "git/sync.h"

namespace fq::git {

namespace {


// Splits into lines and cuts one trailing carriage return from each. The result holds views, so
// the text behind out must outlive it. Empty lines stay in the list, and callers skip them.
std::vector<std::string_view> lines(std::string_view out) {
  std::vector<std::string_view> list;
  for (std::string_view l : base::Split(out, '\n')) {
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    list.push_back(l);
  }
  return list;
}

// The names git reads from its folder before any ref (rule "%s").
constexpr std::string_view kPseudoRefs[] = {"HEAD",        "FETCH_HEAD",  "ORIG_HEAD",   "MERGE_HEAD", "CHERRY_PICK_HEAD",
                                            "REVERT_HEAD", "BISECT_HEAD", "REBASE_HEAD", "AUTO_MERGE"};

// Accepts both spellings: "v1" becomes "refs/tags/v1", and a name that already has the prefix
// passes unchanged.
std::string tagRef(const std::string& tag) {
  return base::HasPrefix(tag, "refs/tags/") ? tag : "refs/tags/" + tag;
}

}  // namespace

// [SECTION] branches

std::string shortRefName(std::string_view full, const std::unordered_set<std::string_view>& refs) {
  // A rule turns a short name into a full one by adding prefix and suffix. Shortening runs the
  // rules backwards and accepts a short name when no other rule would turn it into a ref that
  // exists.
  struct rule {
    std::string_view prefix, suffix;
  };
  // git's order of reading a name as a ref.
  static constexpr rule kRules[] = {{"", ""},           {"refs/", ""},         {"refs/tags/", ""},
                                    {"refs/heads/", ""}, {"refs/remotes/", ""}, {"refs/remotes/", "/HEAD"}};
  constexpr size_t n = std::size(kRules);
  std::string name;
  // Goes from the longest prefixes to the shortest. Rule 0 is left out because it would just
  // return the full name. With a tag of the same name, "refs/heads/main" cannot become "main",
  // since "refs/tags/main" is in refs; the "refs/" rule then gives "heads/main".
  for (size_t i = n - 1; i > 0; --i) {
    const rule& r = kRules[i];
    // At least one character must remain between prefix and suffix, which also keeps the unsigned
    // subtraction below from wrapping.
    if (full.size() <= r.prefix.size() + r.suffix.size() || !base::HasPrefix(full, r.prefix) ||
        !base::HasSuffix(full, r.suffix)) {
      continue;
    }
    const std::string_view shortName = full.substr(r.prefix.size(), full.size() - r.prefix.size() - r.suffix.size());
    bool taken = false;
    // Tries the rules on both sides of i, so a name counts as taken even when git would read the
    // other ref later than this one.
    for (size_t j = 0; j < n && !taken; ++j) {
      if (j == i) continue;
      name.assign(kRules[j].prefix);
      name.append(shortName);
      name.append(kRules[j].suffix);
      taken = refs.count(name) > 0;
    }
    if (!taken) return std::string(shortName);
  }
  // Reached when each shorter form is taken or no prefix fits; the full name is still unambiguous.
  return std::string(full);
}

// Reads one branch per line, its fields separated by NUL bytes. Six fields are required; the
// subject and the tracking counts are optional. refs must already hold the names of all refs,
// since short names are worked out against it.
std::vector<BranchInfo> parseBranchLines(std::string_view out, const std::unordered_set<std::string_view>& refs) {
  std::vector<BranchInfo> list;
  for (std::string_view line : lines(out)) {
    if (line.empty()) continue;
    auto f = base::Split(line, '\0');
    if (f.size() < 6) continue;
    bool remote = base::HasPrefix(f[0], "refs/remotes/");
    // A remote's HEAD is a pointer to one of its branches and would show up as a duplicate. A
    // local branch whose name ends in "/HEAD" is kept.
    if (remote && f[0].size() >= 5 && f[0].substr(f[0].size() - 5) == "/HEAD") continue;
    BranchInfo b;
    // A short name supplied in the record wins; the lookup in refs is for records that leave it
    // empty.
    b.Name = f[1].empty() ? shortRefName(f[0], refs) : std::string(f[1]);
    b.Hash = std::string(f[2]);
    b.Upstream = base::HasPrefix(f[3], "refs/") ? shortRefName(f[3], refs) : std::string(f[3]);
    b.Current = f[4] == "*";
    b.Remote = remote;
    // A missing, unreadable or non-positive time leaves the default value instead of a date at the
    // epoch.
    if (auto t = parseInt64(f[5]); t && *t > 0) b.Time = base::FromUnixMillis(*t * 1000);
    if (f.size() > 6) b.LastSubject = std::string(f[6]);
    // Counts mean something only against an upstream, so without one both stay at their defaults.
    if (f.size() > 7 && !b.Upstream.empty()) std::tie(b.Ahead, b.Behind) = parseUpstreamTrack(f[7]);
    list.push_back(std::move(b));
  }
  return list;
}

// The current branch comes first, then local ones before remote ones, and names in byte order
// within each group, so upper case sorts before lower case.
void sortBranches(std::vector<BranchInfo>& list) {
  std::stable_sort(list.begin(), list.end(), [](const BranchInfo& a, const BranchInfo& b) {
    if (a.Current != b.Current) return a.Current;
    if (a.Remote != b.Remote) return !a.Remote;
    return a.Name < b.Name;
  });
}

// "ahead 2, behind 3" splits at the comma into two parts, and each is read as a word, a blank and
// a number, giving {2, 3}. A side that is not mentioned stays 0, and a part without a blank, such
// as "gone", is ignored.
std::pair<int, int> parseUpstreamTrack(std::string_view track) {
  int ahead = 0, behind = 0;
  for (std::string_view part : base::Split(track, ',')) {
    part = base::TrimSpace(part);
    const size_t blank = part.find(' ');
    if (blank == std::string_view::npos) continue;
    const int n = static_cast<int>(parseInt64(part.substr(blank + 1)).value_or(0));
    if (part.substr(0, blank) == "ahead") ahead = n;
    if (part.substr(0, blank) == "behind") behind = n;
  }
  return {ahead, behind};
}

// One for-each-ref gives the counts of every branch with an upstream too, so
// a repository with many tracking branches costs one process, not one each.
Result<std::vector<BranchInfo>> Branches(const ctx::Context& c, const Runner& r) {
  auto out =
      r.Output(c, {"-c", kNoHexNameRefLookup, "for-each-ref", std::string(kBranchFormat), "refs/heads", "refs/remotes"});
  if (!out) return out.error();
  // Every ref's name, for the short names: a tenth of what git's own
  // shortening costs.
  auto names = r.Output(c, {"for-each-ref", "--format=%(refname)"});
  if (!names) return names.error();
  // The set holds views into names, so names has to stay alive and unchanged until the branches
  // are parsed.
  std::unordered_set<std::string_view> refs;
  for (std::string_view l : lines(*names))
    if (!l.empty()) refs.insert(l);
  // A branch named like a pseudo-ref is shortened only while that file is
  // there: its folder is asked for only then.
  std::string gitDir;
  for (std::string_view pseudo : kPseudoRefs) {
    // A branch can collide with a pseudo-ref only if it carries exactly that name under
    // refs/heads/ or refs/remotes/.
    if (!refs.count("refs/heads/" + std::string(pseudo)) && !refs.count("refs/remotes/" + std::string(pseudo))) continue;
    // The folder is asked for at the first match and reused for later ones, so this costs one git
    // process at most.
    if (gitDir.empty()) {
      auto dir = r.Output(c, {"rev-parse", "--absolute-git-dir"});
      if (!dir) return dir.error();
      gitDir = base::TrimSpaceCopy(*dir);
    }
    std::error_code ec;
    // With the error code passed in, a failed file check does not throw; the file simply counts as
    // absent.
    if (std::filesystem::is_regular_file(gitDir + "/" + std::string(pseudo), ec)) refs.insert(pseudo);
  }
  // Parsing waits until the pseudo-refs are in the set, because shortRefName sees a collision only
  // through it.
  std::vector<BranchInfo> list = parseBranchLines(*out, refs);
  sortBranches(list);
  return list;
}

std::vector<std::string> parseBranchNames(std::string_view out) {
  std::vector<std::string> names;
  for (std::string_view line : lines(out)) {
    line = base::TrimSpace(line);
    if (line.empty()) continue;
    if (line.size() >= 5 && line.substr(line.size() - 5) == "/HEAD") continue;
    names.emplace_back(line);
  }
  return names;
}

Result<std::vector<std::string>> BranchesContaining(const ctx::Context& c, const Runner& r,
                                                    const std::string& commit) {
  if (Err e = CheckNotOption("commit", commit)) return e;
  auto out = r.Output(c, {"branch", "--all", "--contains", commit, "--format=%(refname:short)"});
  if (!out) return out.error();
  return parseBranchNames(*out);
}

// Starts the count and waits for it in one go. Callers with other work to do meanwhile can use the
// two halves below themselves.
Result<int64_t> CommitCount(const ctx::Context& c, const Runner& r, const std::string& revision) {
  auto count = StartCommitCount(c, r, revision);
  if (!count.ok()) return count.error();
  return ReadCommitCount(c, **count);
}

// Returns as soon as git is started. The caller owns the stream and hands it to ReadCommitCount
// for the number.
Result<std::unique_ptr<Stream>> StartCommitCount(const ctx::Context& c, const Runner& r, const std::string& revision) {
  if (Err e = CheckNotOption("revision", revision)) return e;
  return r.Start(c, {"rev-list", "--count", std::string(kEndOfOptions), revision});
}

// Collects the output until the stream ends, since the number may arrive in pieces. Finish comes
// before parsing, so a failed git is reported as its own error and not as an unreadable number.
Result<int64_t> ReadCommitCount(const ctx::Context& c, Stream& count) {
  std::string out;
  for (;;) {
    auto more = count.Read(c, [&](std::string_view b) { out.append(b); });
    if (!more.ok()) return more.error();
    if (!*more) break;
  }
  if (Err e = count.Finish(c)) return e;
  return parseInt64(out);
}

// [SECTION] tags

std::vector<Tag> parseTags(std::string_view out) {
  std::vector<Tag> list;
  for (std::string_view line : lines(out)) {
    if (line.empty()) continue;
    auto f = base::Split(line, '\0');
    // Seven NUL-separated fields are needed; shorter records are skipped without an error.
    if (f.size() < 7) continue;
    Tag t;
    t.Name = std::string(f[0]);
    t.Object = std::string(f[1]);
    t.Annotated = f[2] == "tag";
    // The fourth field is empty for a lightweight tag, which has no tag object to look through;
    // its target is then the object the ref names.
    t.Target = std::string(f[3].empty() ? f[1] : f[3]);
    t.Tagger = std::string(f[4]);
    t.Message = std::string(f[5]);
    // An unreadable time becomes the epoch itself.
    t.Time = base::SysTime(std::chrono::seconds(parseInt64(f[6]).value_or(0)));
    list.push_back(std::move(t));
  }
  return list;
}

// With --abbrev=0 git prints the bare tag name, without a commit count or hash behind it, and
// --tags lets lightweight tags count too. When no tag is reachable git fails, and that comes back
// as the error.
Result<std::string> NearestTag(const ctx::Context& c, const Runner& r, const std::string& revision) {
  if (Err e = CheckNotOption("revision", revision)) return e;
  auto out = r.Output(c, {"describe", "--tags", "--abbrev=0", revision});
  if (!out) return out.error();
  return base::TrimSpaceCopy(*out);
}

// Hands back git's text unparsed: one tag per line, tab-separated and sorted by name. The last two
// columns describe the object behind an annotated tag and are empty for a lightweight one.
Result<std::string> TagObjectListing(const ctx::Context& c, const Runner& r) {
  return r.Output(c, {"for-each-ref", "--sort=refname",
                      "--format=%(refname:strip=2)%09%(objecttype)%09%(objectname)%09%(*objectname)%09%(*objecttype)",
                      "refs/tags"});
}

Result<std::vector<Tag>> Tags(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"tag", "--list", std::string(kTagFormat)});
  if (!out) return out.error();
  return parseTags(*out);
}

// Signing takes precedence over annotating, as a signed tag is annotated anyway. For name "v1",
// message "msg", a blank target and annotated set, the result is tag -a -m msg v1, and git tags
// HEAD.
std::vector<std::string> tagArgs(const std::string& name, const std::string& target, const std::string& message,
                                 bool annotated, bool sign) {
  std::vector<std::string> args = {"tag"};
  if (sign) {
    args.push_back("-s");
  } else if (annotated) {
    args.push_back("-a");
  }
  // A message without either flag is dropped, because -m by itself would make git create an
  // annotated tag. With a flag but a blank message, -m is left out and git gets the message its
  // usual way, from the editor.
  if ((annotated || sign) && !base::IsBlank(message)) {
    args.push_back("-m");
    args.push_back(message);
  }
  args.push_back(name);
  if (!base::IsBlank(target)) args.push_back(target);
  return args;
}

Err CreateTag(const ctx::Context& c, const Runner& r, const std::string& name, const std::string& target,
              const std::string& message, bool annotated, bool sign) {
  // Both texts reach git as bare arguments, so they are checked before the command is built.
  if (Err e = CheckNotOption("tag", name)) return e;
  if (Err e = CheckNotOption("target", target)) return e;
  return r.RunOK(c, tagArgs(name, target, message, annotated, sign));
}

Err DeleteTag(const ctx::Context& c, const Runner& r, const std::string& name) {
  if (Err e = CheckNotOption("tag", name)) return e;
  return r.RunOK(c, {"tag", "-d", name});
}

Err CreateAnnotatedTag(const ctx::Context& c, const Runner& r, const std::string& name, const std::string& target,
                       const std::string& message) {
  if (Err e = CheckNotOption("tag", name)) return e;
  if (Err e = CheckNotOption("target", target)) return e;
  // Here -m is passed even when the message is empty, so git never opens an editor for it.
  return r.RunOK(c, {"tag", "-a", "-m", message, name, target});
}

// A name that matches no tag gives empty text and no error, since git lists nothing and still
// succeeds. For a lightweight tag the text is the message of the commit it names.
Result<std::string> TagMessage(const ctx::Context& c, const Runner& r, const std::string& name) {
  if (Err e = CheckNotOption("tag", name)) return e;
  auto out = r.Output(c, {"tag", "--list", "--format=%(contents)", name});
  if (!out) return out.error();
  std::string text = std::move(*out);
  // Takes off the one newline git adds after the formatted text; line breaks belonging to the
  // message stay.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

namespace {

// Where a signature block opens: git takes the last line that opens one.
size_t tagSignatureStart(std::string_view body) {
  // Returns the offset of the opening line, or npos for an unsigned body. For "hi\n" followed by a
  // PGP signature block it is 3.
  constexpr std::string_view kOpeners[] = {"-----BEGIN PGP SIGNATURE-----", "-----BEGIN PGP MESSAGE-----",
                                           "-----BEGIN SSH SIGNATURE-----", "-----BEGIN SIGNED MESSAGE-----"};
  size_t found = std::string_view::npos;
  for (size_t line = 0; line < body.size();) {
    const std::string_view rest = body.substr(line);
    for (std::string_view opener : kOpeners) {
      // Compared at line starts only, so an opener quoted in the middle of a line does not count.
      // Later matches overwrite earlier ones.
      if (base::HasPrefix(rest, opener)) found = line;
    }
    const size_t nl = body.find('\n', line);
    if (nl == std::string_view::npos) break;
    line = nl + 1;
  }
  return found;
}

}  // namespace

// Reads header lines up to the first empty line and takes the rest as the message. Headers other
// than object and tagger are passed over, and a missing one leaves its field empty.
TagObject ParseTagObject(std::string_view raw) {
  TagObject t;
  size_t pos = 0;
  while (pos < raw.size()) {
    const size_t nl = raw.find('\n', pos);
    const std::string_view line = raw.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Moves on before the empty-line check, so after the break pos is already at the first byte of
    // the message. Without a final newline it lands at the end, and the message is empty.
    pos = nl == std::string_view::npos ? raw.size() : nl + 1;
    if (line.empty()) break;
    if (base::HasPrefix(line, "object ")) {
      t.Object = std::string(line.substr(7));
    } else if (base::HasPrefix(line, "tagger ")) {
      const std::string_view who = line.substr(7);
      // "T <t@x> 1700000000 +0100" gives the name "T", the address "t@x" and the date "1700000000
      // +0100". The name ends at the first " <" and the address at the last ">".
      const size_t open = who.find(" <"), close = who.rfind('>');
      // A malformed line leaves the tagger fields empty. As " <" fills two characters, a ">" that
      // is not before open sits at open + 2 or later, so the length of the address cannot wrap.
      if (open == std::string_view::npos || close == std::string_view::npos || close < open) continue;
      t.TaggerName = std::string(who.substr(0, open));
      t.TaggerEmail = std::string(who.substr(open + 2, close - open - 2));
      t.TaggerDate = std::string(base::TrimSpace(who.substr(close + 1)));
    }
  }
  std::string_view body = raw.substr(pos);
  const size_t sig = tagSignatureStart(body);
  t.Signed = sig != std::string_view::npos;
  // The signature is cut off and only its presence is recorded; the message keeps its other bytes,
  // the final newline included.
  if (t.Signed) body = body.substr(0, sig);
  t.Message = std::string(body);
  return t;
}

// The full ref name keeps a branch with the same name from being picked. A lightweight tag gives
// an error, as there is no tag object behind it to print.
Result<TagObject> ReadTagObject(const ctx::Context& c, const Runner& r, const std::string& name) {
  if (Err e = CheckNotOption("tag", name)) return e;
  auto out = r.Output(c, {"cat-file", "tag", tagRef(name)});
  if (!out) return out.error();
  return ParseTagObject(*out);
}

// The message arrives on standard input, and verbatim cleanup keeps its blank lines and lines
// starting with "#". --no-sign overrides a configuration that signs each tag.
std::vector<std::string> copyTagArgs(const std::string& name, const std::string& object) {
  return {"tag", "-a", "--no-sign", "--cleanup=verbatim", "-F", "-", name, object};
}

Err CopyAnnotatedTag(const ctx::Context& c, const Runner& r, const std::string& name, const TagObject& from) {
  if (Err e = CheckNotOption("tag", name)) return e;
  if (Err e = CheckNotOption("target", from.Object)) return e;
  // An empty target would otherwise go to git as an empty argument; ParseTagObject leaves it empty
  // when the object header is missing.
  if (from.Object.empty()) return NewError("tag object names no target");
  // git takes the tagger from the committer identity; a tag object without a
  // tagger gets the current one.
  Runner as = r;
  // The variables go into a copy of the runner, so the caller's later commands keep their own
  // identity. The date is handled separately because it can be absent on its own.
  if (!from.TaggerName.empty() || !from.TaggerEmail.empty()) {
    as.Env.push_back("GIT_COMMITTER_NAME=" + from.TaggerName);
    as.Env.push_back("GIT_COMMITTER_EMAIL=" + from.TaggerEmail);
  }
  if (!from.TaggerDate.empty()) as.Env.push_back("GIT_COMMITTER_DATE=" + from.TaggerDate);
  return as.RunStdin(c, from.Message, copyTagArgs(name, from.Object)).Err;
}

Err CopyLightweightTag(const ctx::Context& c, const Runner& r, const std::string& name, const std::string& object) {
  if (Err e = CheckNotOption("tag", name)) return e;
  if (Err e = CheckNotOption("target", object)) return e;
  // --no-sign matters here: with signing switched on in the configuration, git would create a tag
  // object instead of a plain ref.
  return r.RunOK(c, {"tag", "--no-sign", name, object});
}

Err PushAllTags(const ctx::Context& c, const Runner& r, const std::string& remote) {
  std::string rem = base::TrimSpaceCopy(remote);
  if (rem.empty()) return NewError("remote is required");
  // Checked after trimming, so the check sees exactly the text git receives.
  if (Err e = CheckNotOption("remote", rem)) return e;
  return r.RunOK(c, {"push", kNoSubmodulePush, rem, "--tags"});
}

Err PushTag(const ctx::Context& c, const Runner& r, const std::string& remote, const std::string& tag) {
  std::string rem = base::TrimSpaceCopy(remote), t = base::TrimSpaceCopy(tag);
  if (rem.empty() || t.empty()) return NewError("remote and tag are required");
  if (Err e = CheckNotOption("remote", rem)) return e;
  const std::string ref = tagRef(t);
  // The check is made on the full ref, after the prefix is added, so a tag given as "v1" or as
  // "refs/tags/v1" is judged the same way.
  if (Err e = CheckRefName("tag", ref)) return e;
  // The pair names the exact tag on both sides: "+v1" alone would force v1.
  return r.RunOK(c, {"push", kNoSubmodulePush, rem, ref + ":" + ref});
}

Err DeleteRemoteTag(const ctx::Context& c, const Runner& r, const std::string& remote, const std::string& tag) {
  std::string rem = base::TrimSpaceCopy(remote), t = base::TrimSpaceCopy(tag);
  if (rem.empty() || t.empty()) return NewError("remote and tag are required");
  if (Err e = CheckNotOption("remote", rem)) return e;
  const std::string ref = tagRef(t);
  if (Err e = CheckRefName("tag", ref)) return e;
  // The full ref limits the deletion to the tag, even if the remote has a branch with the same
  // name.
  return r.RunOK(c, {"push", rem, "--delete", ref});
}

// [SECTION] remotes

std::vector<Remote> parseRemotes(std::string_view out) {
  // git prints a fetch line and a push line for each remote; they are merged into one entry, in
  // the order the names first appear. Words after the third are ignored.
  std::vector<Remote> list;
  for (std::string_view line : lines(out)) {
    auto w = splitFields(line);
    if (w.size() < 3) continue;
    auto it = std::find_if(list.begin(), list.end(), [&](const Remote& x) { return x.Name == w[0]; });
    if (it == list.end()) {
      list.push_back({w[0], "", ""});
      // Adding to the vector may move its elements, so the iterator is taken anew before it is
      // used below.
      it = list.end() - 1;
    }
    if (w[2] == "(fetch)") it->FetchURL = w[1];
    // A remote with several push addresses has several such lines, and the last one stays.
    if (w[2] == "(push)") it->PushURL = w[1];
  }
  return list;
}

Result<std::vector<Remote>> Remotes(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"remote", "-v"});
  if (!out) return out.error();
  return parseRemotes(*out);
}

Err AddRemote(const ctx::Context& c, const Runner& r, const std::string& name, const std::string& url) {
  if (Err e = CheckNotOption("remote", name)) return e;
  if (Err e = CheckNotOption("remote url", url)) return e;
  // The "--" ends the options, so the name and the address are read as plain arguments.
  return r.RunOK(c, {"remote", "add", "--", name, url});
}

Err SetRemoteURL(const ctx::Context& c, const Runner& r, const std::string& name, const std::string& url) {
  if (Err e = CheckNotOption("remote", name)) return e;
  if (Err e = CheckNotOption("remote url", url)) return e;
  return r.RunOK(c, {"remote", "set-url", "--", name, url});
}

Err RemoveRemote(const ctx::Context& c, const Runner& r, const std::string& name) {
  if (Err e = CheckNotOption("remote", name)) return e;
  return r.RunOK(c, {"remote", "remove", "--", name});
}

Err RenameRemote(const ctx::Context& c, const Runner& r, const std::string& oldName, const std::string& newName) {
  if (Err e = CheckNotOption("remote", oldName)) return e;
  if (Err e = CheckNotOption("remote", newName)) return e;
  return r.RunOK(c, {"remote", "rename", oldName, newName});
}

// [SECTION] clone

std::vector<std::string> cloneArgs(const std::string& url, const std::string& destination, const CloneOptions& o) {
  // Progress is requested explicitly because git otherwise reports it only to a terminal.
  std::vector<std::string> args = {"clone", "--progress"};
  // A depth of 0 or less means the full history.
  if (o.Depth > 0) args.push_back("--depth=" + std::to_string(o.Depth));
  if (o.RecurseSubmodules) args.push_back("--recurse-submodules");
  // Leaves file contents out of the transfer; git fetches them later when they are needed.
  if (o.Partial) args.push_back("--filter=blob:none");
  if (o.SingleBranch) args.push_back("--single-branch");
  if (!base::IsBlank(o.Branch)) args.push_back("--branch=" + base::TrimSpaceCopy(o.Branch));
  args.push_back("--");
  args.push_back(url);
  args.push_back(destination);
  return args;
}

Err Clone(const ctx::Context& c, const Runner& r, const std::string& url, const std::string& destination,
          ProgressFunc progress, const CloneOptions& opts) {
  if (base::IsBlank(url) || base::IsBlank(destination)) return NewError("clone requires a url and destination");
  namespace fs = std::filesystem;
  // A relative destination means one place: under the runner's folder. It is
  // resolved once, before anything is created, so the folder made here and
  // the one git clones into are the same.
  fs::path dest(destination);
  std::error_code ec;
  // Without a folder in the runner, the process's own current folder is the base; ec can be set by
  // that case alone.
  if (dest.is_relative()) dest = r.Dir.empty() ? fs::absolute(dest, ec) : fs::path(r.Dir) / dest;
  if (ec) return NewError("resolve " + destination + ": " + ec.message());
  // Removes "." and ".." by text, without looking at the disk: with the runner in "/w", "a/../b"
  // becomes "/w/b", and its parent is "/w".
  dest = dest.lexically_normal();
  fs::path parent = dest.parent_path();
  fs::create_directories(parent, ec);
  if (ec) return NewError("mkdir " + parent.string() + ": " + ec.message());
  // git runs from the parent folder, which exists by now, while the caller's runner keeps its own
  // folder.
  Runner inParent = r;
  inParent.Dir = parent.string();
  // git writes the address into the new reflogs after cutting its user
  // information at the first "@": one "@" is all it may see there.
  if (Err e = inParent.RunProgress(c, std::move(progress), cloneArgs(EncodeURLUserAt(url), dest.string(), opts)).Err)
    return e;
  std::string clean = StripURLCredentials(url);
  // Nothing was stripped, so the configured address is already right and the second git command
  // can be skipped.
  if (clean == url) return nullptr;
  // git keeps the URL as given in the new repository's configuration; the
  // secret must not stay there.
  Runner inRepo = r;
  inRepo.Dir = dest.string();
  // These were copied from r and describe its repository; the new one is to be found from its
  // folder.
  inRepo.GitDir.clear();
  inRepo.WorkTree.clear();
  // A failure here is returned although the clone is already on disk.
  return inRepo.RunOK(c, {"remote", "set-url", "--", "origin", clean});
}

// [SECTION] workspace summary

Result<git::WorkspaceState> ReadWorkspaceState(const ctx::Context& c, const Runner& r) {
  // The status is the one required part. The last commit and the stash count are extras: if
  // reading them fails, for instance in a repository without commits, their fields keep the
  // defaults.
  git::WorkspaceState ws;
  // The workspace reads folders the user has not opened: a submodule's own
  // status would run in a repository whose configuration nobody looked at.
  auto st = r.Output(c, {"--no-optional-locks", "status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all",
                         "--find-renames", "--ignore-submodules=all"});
  // The status call takes no optional locks, so a background read does not get in the way of git
  // commands the user runs, and -z delivers paths unquoted.
  if (!st) return st.error();
  ws.Status = ParseStatus(*st);
  ws.Operation = ReadOperation(c, r);
  if (auto last = Log(c, r, "", 0, 1, false, {}); last && !last->empty()) {
    ws.Last = std::move(last->front());
    ws.HasLast = true;
  }
  if (auto n = StashCount(c, r)) ws.StashCount = *n;
  // A cancelled context can make the optional reads above fail quietly. Checking it last keeps a
  // half-filled state from being returned as a complete one.
  if (Err e = c.Error()) return e;
  return ws;
}

// Creates the repository in the runner's folder; -b fixes the first branch's name whatever default
// git is configured with.
Err InitRepository(const ctx::Context& c, const Runner& r, const std::string& branch) {
  if (Err e = CheckNotOption("branch", branch)) return e;
  return r.RunOK(c, {"init", "-b", branch});
}

}  // namespace fq::git
