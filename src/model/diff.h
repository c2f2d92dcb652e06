// Records of the display diff of one file, image sides and revision comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fq::model {

struct DiffLine {
  char Kind = ' ';  // ' ', '+' or '-'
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

// The diff of one file as the interface shows it.
struct Diff {
  std::string Path;
  std::string OldPath;
  std::string NewPath;
  std::string OldMode;
  std::string NewMode;
  bool Binary = false;
  bool CRLF = false;
  bool NewFile = false;
  bool Truncated = false;
  bool Submodule = false;
  std::string OldOID;
  std::string NewOID;
  std::string Fingerprint;
  std::vector<Hunk> Hunks;
  // Added and removed lines of the whole file. They stay whole when the diff
  // is cut (Truncated), where Hunks hold only the first lines.
  int Additions = 0;
  int Deletions = 0;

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
