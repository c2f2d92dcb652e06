// Commit detail, preview bytes and LFS pointers.
#include "git/commitdetail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/text.h"
#include "git/worktreefile.h"

namespace fq::git {

// Reads a commit in two git calls: its fields, cut by parseCommitMeta, then its patch, streamed
// and parsed file by file. The fields come first because the patch reader adds the file list to
// the detail they produced. Blob and WorktreeBytes fetch preview bytes under a shared size cap and
// report an excess with the one error defined here. The LFS checks look at content alone, the file
// variant at just the start of a file.
const Err& ErrBlobTooLarge() {
  // One object for the whole program, so that comparing by identity works.
  static const Err e = NewError("blob too large for preview");
  return e;
}

CommitDetail parseCommitMeta(std::string_view out) {
  CommitDetail d;
  // Field separators are not stripped: an unsigned commit ends in an empty signer, and losing its
  // separator would lose the field.
  auto junk = [](char ch) { return ch == '\n' || ch == '\r' || ch == '\x1e'; };
  while (!out.empty() && junk(out.front())) out.remove_prefix(1);
  while (!out.empty() && junk(out.back())) out.remove_suffix(1);
  std::vector<std::string_view> f;
  size_t i = 0;
  // Ten cuts make eleven fields, as many as kCommitMetaFormat asks for; whatever follows stays in
  // the last one.
  while (f.size() < 10) {
    size_t sep = out.find('\x1f', i);
    if (sep == std::string_view::npos) break;
    f.push_back(out.substr(i, sep - i));
    i = sep + 1;
  }
  f.push_back(out.substr(i));
  // Everything up to the subject is required, and a shorter record gives an empty detail. The
  // fields after it are optional.
  if (f.size() < 7) return d;
  d.Hash = std::string(f[0]);
  d.Short = std::string(f[1]);
  d.Author = std::string(f[2]);
  d.Email = std::string(f[3]);
  d.Time = parseUnixSeconds(f[4]);
  if (!f[5].empty()) d.Parents = splitFields(f[5]);
  d.Subject = std::string(f[6]);
  if (f.size() > 7) d.Body = std::string(base::TrimSpace(f[7]));
  if (f.size() > 8) d.Refs = parseRefs(f[8]);
  if (f.size() > 9) d.Signature = std::string(base::TrimSpace(f[9]));
  if (f.size() > 10) d.Signer = std::string(base::TrimSpace(f[10]));
  return d;
}

Result<CommitDetail> ReadCommitDetail(const ctx::Context& c, const Runner& r, const std::string& revision,
                                      bool ignoreWhitespace) {
  std::vector<Diff> diffs;
  // Collects the diffs on the side and attaches them once the whole read has succeeded.
  auto d = ReadCommitDetail(c, r, revision, ignoreWhitespace, [&diffs](Diff&& diff) { diffs.push_back(std::move(diff)); });
  if (!d) return d.error();
  d->Diffs = std::move(diffs);
  return d;
}

Result<CommitDetail> ReadCommitDetail(const ctx::Context& c, const Runner& r, const std::string& revision,
                                      bool ignoreWhitespace, const DiffFunc& onDiff, size_t keepLines) {
  if (Err e = CheckNotOption("revision", revision)) return e;
  auto meta = r.Output(c, {"show", "-s", std::string(kCommitMetaFormat), std::string(kEndOfOptions), revision});
  if (!meta) return meta.error();
  CommitDetail d = parseCommitMeta(*meta);
  // The empty format leaves just the patch, and the switches against colour and external diff
  // tools keep a user's git settings from changing what is parsed.
  std::vector<std::string> args = {"show", "--format=", "--patch", "--no-color", "--no-ext-diff", "--find-renames",
                                   "--diff-merges=first-parent"};
  if (ignoreWhitespace) args.emplace_back("-w");
  args.emplace_back(kEndOfOptions);
  args.push_back(revision);
  auto stream = r.Start(c, args);
  if (!stream) return stream.error();
  auto file = [&](std::string_view piece) {
    // Cut as ParseDiffFiles cuts: a blank piece is no file.
    if (base::TrimSpace(piece).empty()) return;
    Diff diff = ParseDiff(piece, keepLines);
    CommitFile f;
    f.Path = diff.Path;
    if (diff.NewFile)
      f.Status = "A";
    else if (diff.DeletedFile)
      f.Status = "D";
    else if (!diff.OldPath.empty() && diff.OldPath != diff.NewPath)
      f.Status = "R";
    else
      f.Status = "M";
    f.Binary = diff.Binary;
    // Must be counted before the diff is moved into onDiff below.
    auto [add, del] = diff.ChangedLineCount();
    f.Additions = add;
    f.Deletions = del;
    d.Files.push_back(std::move(f));
    onDiff(std::move(diff));
  };
  // Each file starts with a "diff --git " line; only the file being read is held.
  static constexpr std::string_view kFileStart = "\ndiff --git ";
  std::string pending;
  // Where the search for the next file start resumes, so that text already searched is not gone
  // through again.
  size_t scanned = 0;
  for (;;) {
    auto more = (*stream)->Read(c, [&pending](std::string_view b) { pending.append(b); });
    if (!more) return more.error();
    if (!*more) break;
    size_t cut = 0;
    // Lines of file content carry a prefix in a patch, so this text after a newline starts a new
    // file. The piece ends before the newline and the next begins after it.
    for (size_t at = pending.find(kFileStart, scanned); at != std::string::npos;
         at = pending.find(kFileStart, at + 1)) {
      file(std::string_view(pending).substr(cut, at - cut));
      cut = at + 1;
    }
    pending.erase(0, cut);
    // The marker has 12 bytes, so the last 11 may be the start of one cut by the read. With 100
    // bytes pending the search resumes at 89.
    scanned = pending.size() < kFileStart.size() ? 0 : pending.size() - kFileStart.size() + 1;
  }
  // The last file is held back until git is known to have ended well; earlier ones have already
  // gone to onDiff.
  if (Err e = (*stream)->Finish(c)) return e;
  // No marker follows the last file. For a commit without changes this is blank and adds nothing.
  file(pending);
  return d;
}

Result<BlobBytes> Blob(const ctx::Context& c, const Runner& r, const std::string& spec, int64_t cap) {
  std::string s(base::TrimSpace(spec));
  if (s.empty()) return BlobBytes{{}, true};
  if (Err e = CheckNotOption("object", s)) return e;
  if (cap <= 0) cap = kPreviewCap;
  // The size is asked first so that a blob over the cap is not loaded.
  auto size = r.Output(c, {"cat-file", "-s", s});
  if (!size) return BlobBytes{{}, true};
  std::string_view t = base::TrimSpace(*size);
  int64_t n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The whole text has to be a number: "12x" stops the parse before the end and is an error.
  if (t.empty() || ec != std::errc() || p != t.data() + t.size())
    return Wrap("blob size", NewError("parsing " + base::Quote(t) + ": invalid syntax"));
  // A blob of exactly the cap still passes.
  if (n > cap) return ErrBlobTooLarge();
  auto data = r.Output(c, {"cat-file", "blob", s});
  if (!data) return BlobBytes{{}, true};
  return BlobBytes{std::move(*data), false};
}

Result<BlobBytes> WorktreeBytes(const Runner& r, const std::string& path, int64_t cap) {
  std::string p(base::TrimSpace(path));
  if (p.empty() || r.Dir.empty()) return BlobBytes{{}, true};
  if (cap <= 0) cap = kPreviewCap;
  WorktreeFile f = readWorktreeFile(r.Dir, p, cap);
  switch (f.outcome) {
    case WorktreeFile::Ok:
      return BlobBytes{std::move(f.data), false};
    case WorktreeFile::Missing:
      return BlobBytes{{}, true};
    case WorktreeFile::Escapes:
      return NewError("path escapes work tree");
    case WorktreeFile::Directory:
      return NewError("path is a directory");
    case WorktreeFile::NotRegular:
      return NewError("path is not a regular file");
    case WorktreeFile::TooLarge:
      return ErrBlobTooLarge();
    case WorktreeFile::Failed:
      // Failed is the one outcome with its own error, returned after the switch.
      break;
  }
  return f.err;
}

bool IsLFSPointer(std::string_view content) {
  static constexpr std::string_view kVersion = "version https://git-lfs.github.com/spec/v1";
  content = base::TrimSpace(content);
  if (content.size() < kVersion.size() || !base::HasPrefix(content, kVersion)) return false;
  // The newline in both patterns ties them to the start of a line.
  return content.find("\noid sha256:") != std::string_view::npos && content.find("\nsize ") != std::string_view::npos;
}

bool FileLooksLikeLFSPointer(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // A pointer is a short text; one that starts beyond these bytes is not recognised.
  char buf[256];
  ssize_t n;
  do n = ::read(fd, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  // An empty file gives 0, and a directory fails the read; neither is a pointer.
  if (n <= 0) return false;
  return IsLFSPointer(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace fq::git
