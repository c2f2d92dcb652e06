// Records of history: commit rows, commit detail, history pages and reflog entries.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "model/diff.h"

namespace fq::model {

// One file of a commit or stash.
struct CommitFile {
  std::string Path;
  std::string Status;  // "A", "D", "R" or "M"
  int Additions = 0;
  int Deletions = 0;
  bool Binary = false;
};

// One commit row of the history, as git's log reader fills it.
struct CommitInfo {
  std::string Hash;
  std::string Short;
  std::string Author;
  std::string Email;
  std::string Subject;
  std::chrono::system_clock::time_point Time{};
  std::vector<std::string> Parents;
  std::vector<std::string> Refs;
  // The lanes drawn beside the row; the history's page fills them, git's
  // reader leaves them empty.
  std::string Graph;
  // The committer time, which orders git's walk; the zero time when unknown.
  std::chrono::system_clock::time_point Committed{};
};

struct CommitDetail : CommitInfo {
  std::string Body;
  std::string Signature;
  std::string Signer;
  std::vector<CommitFile> Files;
  std::vector<Diff> Diffs;
};

struct HistoryRequest {
  std::string RepoID;
  std::string Branch;
  std::string Path;
  int Skip = 0;
  int Limit = 0;
  bool All = false;
  std::string Grep;
  std::string Author;
  std::string Content;
  std::string Since;
  std::string Until;
};

struct HistoryPage {
  std::vector<CommitInfo> Commits;
  bool HasMore = false;
};

struct ReflogEntry {
  std::string Hash;
  std::string Short;
  std::string Selector;
  std::string Message;
  std::chrono::system_clock::time_point Time{};  // when the entry was written; zero when missing
};

}  // namespace fq::model
