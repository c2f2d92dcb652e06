// Records of what surrounds a repository's history: worktree changes,
// submodules, file versions, identity and signing, hooks, sparse checkout,
// the configuration view, bundles, the automated bisect run and LFS locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace fq::model {

// One change of the worktrees; the first set flag of Prune, Lock/Unlock,
// Move, Delete decides, none set adds a worktree.
struct WorktreeRequest {
  std::string RepoID;
  std::string Path;
  std::string Branch;
  std::string Target;  // the start point of a new worktree
  bool NewBranch = false;
  bool Delete = false;
  bool Force = false;
  bool Prune = false;
  bool Lock = false;
  bool Unlock = false;
  std::string Reason;
  bool Move = false;
  std::string NewPath;
};

struct Submodule {
  std::string Path;
  std::string SHA;
  std::string Status;  // "current", "changed" (edited in its own work tree), "modified", "uninitialized" or "conflict"
};

// A file of a commit as the preview shows it; a binary file has no content.
struct CommitFilePreview {
  std::string Path;
  std::string Content;
  int64_t Size = 0;
  bool Binary = false;
  bool Truncated = false;
};

struct GitIdentity {
  std::string Name;
  std::string Email;
};

// Status, git's letters: "G" good, "B" bad, "U" good but the signer is not
// trusted, "X" signature expired, "Y" key expired, "R" key revoked, "E"
// cannot be checked, "N" not signed. Only Valid ("G") means the signature
// was checked against a trusted signer.
struct CommitSignature {
  bool Present = false;
  bool Valid = false;
  std::string Status;
  std::string Signer;
  std::string Fingerprint;
  std::string Format;  // "openpgp", "ssh" or empty
  std::string Raw;
};

struct CommitSigning {
  std::string Format;  // "openpgp" or "ssh"
  std::string Key;     // a key id for OpenPGP, a public key file for SSH
  bool Sign = false;   // sign every commit
};

struct Hook {
  std::string Name;
  std::string Path;
  bool Enabled = false;
};

struct SparseCheckout {
  bool Enabled = false;
  bool Cone = false;
  std::vector<std::string> Patterns;
};

// One lock the repository's LFS server holds. Path is repository-relative with
// forward slashes; Owner is empty when the server named none; LockedAt is the
// zero time when the server's stamp was missing or unreadable; Mine says the
// owner is the configured git user.
struct LFSLock {
  std::string ID;
  std::string Path;
  std::string Owner;
  std::chrono::system_clock::time_point LockedAt{};
  bool Mine = false;
};

struct GitConfigEntry {
  std::string Origin;
  std::string Key;
  std::string Value;
};

// What a bundle export writes: Scope "all" (blank), "head", "branch" or "tag".
struct BundleSpec {
  std::string Scope;
  std::string Name;  // the branch or tag, with or without its refs/ prefix
};

struct BundleRef {
  std::string Ref;  // full ref name or "HEAD"
  std::string SHA;
  std::string Kind;  // "head", "branch", "tag" or "other"
};

struct BundleInfo {
  std::string Path;
  std::string Scope;
  std::string Name;
  int64_t Size = 0;
  std::vector<BundleRef> Refs;
};

// Each list sorted by byte order.
struct BundleImport {
  std::string Path;
  std::string Prefix;
  std::vector<std::string> Created;
  std::vector<std::string> Updated;
  std::vector<std::string> Skipped;
  std::vector<std::string> Ignored;
};

// One output line of an automated bisect run, cut at 16 KiB with "…".
struct BisectEvent {
  std::string Stream;  // "stdout" or "stderr"
  std::string Line;
};

struct BisectRunResult {
  std::string Good;
  std::string Bad;
  std::string FirstBad;
  std::string Subject;
  std::vector<std::string> Candidates;
  int Steps = 0;
  int Skipped = 0;
  int ExitCode = 0;         // -1 without an exit status
  int CommandExitCode = 0;  // when the command stopped the run
  std::string Status;       // "found", "skipped" or "failed"; empty beside an error
  // The bisection is still in progress with HEAD detached: the completion
  // says so and offers the abort.
  bool InProgress = false;
};

}  // namespace fq::model
