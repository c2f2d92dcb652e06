// Records of one file's diff (as git's parser reads it and the window shows it), image sides and revision comparisons.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fq::model {

// One line of a hunk. Read from a hunk it is a view: Text points into the
// hunk's text buffer and is valid while that hunk lives and takes no new line
// (as an element of a vector is). Handed to a hunk, Text is copied in.
struct DiffLine {
  char Kind = ' ';  // ' ', '+' or '-' (a hunk holds 0 too: a line of no kind)
  bool NoNewline = false;
  // The line's own ending in the diff text was CR LF; a patch writes each line
  // back with its own ending, since one file may mix them.
  bool CRLF = false;
  std::string_view Text;
  int OldNo = 0;
  int NewNo = 0;
};

// The lines of one hunk: their texts in one buffer and 16 bytes of record a
// line, so a diff of short lines weighs little more than its text. It reads
// like a vector of DiffLine whose elements are values made on access.
//
// What invalidates a line read from it: a push_back, reserve, shrink_to_fit,
// truncate, pop_back or clear of the same hunk (the buffer may move). Moving
// the hunk keeps the buffer where it is, so lines read before a move stay
// valid.
class DiffLines {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = DiffLine;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = DiffLine;
    const_iterator() = default;
    DiffLine operator*() const { return (*lines_)[i_]; }
    DiffLine operator[](difference_type n) const { return (*lines_)[i_ + static_cast<size_t>(n)]; }
    const_iterator& operator++() { ++i_; return *this; }
    const_iterator operator++(int) { const_iterator t = *this; ++i_; return t; }
    const_iterator& operator--() { --i_; return *this; }
    const_iterator operator--(int) { const_iterator t = *this; --i_; return t; }
    const_iterator& operator+=(difference_type n) { i_ += static_cast<size_t>(n); return *this; }
    const_iterator& operator-=(difference_type n) { i_ -= static_cast<size_t>(n); return *this; }
    friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
    friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
    friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

   private:
    friend class DiffLines;
    const_iterator(const DiffLines* lines, size_t i) : lines_(lines), i_(i) {}
    const DiffLines* lines_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = const_iterator;
  using value_type = DiffLine;
  using size_type = size_t;

  DiffLines() = default;
  DiffLines(std::initializer_list<DiffLine> lines);
  explicit DiffLines(const std::vector<DiffLine>& lines);
  // A vector's copy is sized to what it holds: a copy wastes nothing.
  DiffLines(const DiffLines& o) = default;
  // Through a fresh copy, so a target keeps no larger buffer of its own.
  DiffLines& operator=(const DiffLines& o);
  DiffLines(DiffLines&&) noexcept = default;
  DiffLines& operator=(DiffLines&&) noexcept = default;

  // Copies the line's text into the buffer. A text longer than kMaxText
  // keeps its first kMaxText bytes.
  void push_back(const DiffLine& l);
  void emplace_back(const DiffLine& l) { push_back(l); }
  void SetNoNewline(size_t i, bool v = true) { lines_[i].NoNewline = v; }

  DiffLine operator[](size_t i) const {
    const record& r = lines_[i];
    return DiffLine{.Kind = kindChar(r.Kind),
                    .NoNewline = r.NoNewline != 0,
                    .CRLF = r.CRLF != 0,
                    .Text = std::string_view(text_.data() + r.Offset, r.Size),
                    .OldNo = r.OldNo,
                    .NewNo = r.NewNo};
  }
  DiffLine front() const { return (*this)[0]; }
  DiffLine back() const { return (*this)[lines_.size() - 1]; }
  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  // Bytes of text held, without line endings or markers.
  size_t textSize() const { return text_.size(); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, lines_.size()}; }

  void reserve(size_t lines, size_t textBytes = 0) {
    lines_.reserve(lines);
    if (textBytes) text_.reserve(textBytes);
  }
  void shrink_to_fit();
  // Keeps the first n lines.
  void truncate(size_t n);
  void pop_back() { truncate(lines_.size() - 1); }
  void clear() {
    lines_.clear();
    text_.clear();
  }

  friend bool operator==(const DiffLines& a, const DiffLines& b);

  static constexpr size_t kMaxText = (size_t{1} << 28) - 1;

 private:
  struct record {
    uint32_t Offset;
    uint32_t Size : 28;
    uint32_t Kind : 2;  // ' ', '+', '-' as 0, 1, 2; 3 is a line without a kind (0)
    uint32_t NoNewline : 1;
    uint32_t CRLF : 1;
    int32_t OldNo;
    int32_t NewNo;
  };
  static_assert(sizeof(record) == 16);
  static char kindChar(uint32_t k) { return k == 0 ? ' ' : k == 1 ? '+' : k == 2 ? '-' : '\0'; }

  std::vector<record> lines_;
  // A vector, not a string: a short string's bytes live inside it and would
  // move with the hunk.
  std::vector<char> text_;
};

struct Hunk {
  std::string Header;
  int OldStart = 0;
  int OldLines = 0;
  int NewStart = 0;
  int NewLines = 0;
  DiffLines Lines;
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
