// Records of one file's diff (as git's parser reads it and the window shows it), image sides and revision comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fq::model {

struct DiffLine {
  char Kind = ' ';  // ' ', '+' or '-'
  bool NoNewline = false;
  // The line's own ending in the diff text was CR LF; a patch writes each line
  // back with its own ending, since one file may mix them.
  bool CRLF = false;
  std::string Text;
  int OldNo = 0;
  int NewNo = 0;
};

struct Hunk {
  std::string Header;
  int OldStart = 0;
  int OldLines = 0;
  int NewStart = 0;
  int NewLines = 0;
  std::vector<DiffLine> Lines;
};

// The diff of one file: what git's parser reads and the interface shows.
struct Diff {
  std::string Path;
  std::string OldPath;
  std::string NewPath;
  std::string OldMode;
  std::string NewMode;
  std::string OldOID;
  std::string NewOID;
  std::string Fingerprint;
  std::vector<Hunk> Hunks;
  int Similarity = 0;
  // Added and removed lines that a bounded parse read past its bound and did
  // not keep: the counts stay whole while the lines are not held.
  int UnkeptAdditions = 0;
  int UnkeptDeletions = 0;
  // Added and removed lines of the whole file, as the window is handed them.
  // They stay whole when the diff is cut (Truncated), where Hunks hold only
  // the first lines.
  int Additions = 0;
  int Deletions = 0;
  bool Binary = false;
  bool CRLF = false;  // at least one line ended with CR LF
  bool NewFile = false;
  bool DeletedFile = false;
  bool Submodule = false;
  bool Truncated = false;

  // The added and removed lines, the unkept ones included.
  std::pair<int, int> ChangedLineCount() const {
    int add = UnkeptAdditions, del = UnkeptDeletions;
    for (const Hunk& h : Hunks) {
      for (const DiffLine& l : h.Lines) {
        if (l.Kind == '+') ++add;
        if (l.Kind == '-') ++del;
      }
    }
    return {add, del};
  }
  // Nothing to show: not binary, not a submodule change, no hunks.
  bool Empty() const { return !Binary && !Submodule && Hunks.empty(); }
};

struct ImageDiff {
  std::string Path;
  std::vector<uint8_t> Old;
  std::vector<uint8_t> New;
  bool OldMissing = false;
  bool NewMissing = false;
  bool TooLarge = false;
};

struct CommitCompareFile {
  std::string Path;
  std::string Status;
};

struct CompareStats {
  int OldOnly = 0;
  int NewOnly = 0;
};

}  // namespace fq::model
