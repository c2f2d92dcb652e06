// Records of the file browser: folder listings, previews with their syntax
// spans, and file searches.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fq::model {

// Whether the path's extension (from the last "." after the last "/" or "\",
// in any case) names a picture the file preview and the diff show as one.
bool IsImagePath(std::string_view path);

// The class of a run of highlighted text; the interface colours each one.
enum class SyntaxKind : uint8_t {
  Other = 0,
  Keyword = 1,
  String = 2,
  Comment = 3,
  Number = 4,
  ClassName = 5,  // class names and built-in names
  Function = 6,   // attributes, tags and function names
  Operator = 7,   // operators and punctuation
};

// A piece of one line; never holds a line feed.
struct SyntaxSpan {
  std::string Text;
  SyntaxKind Kind = SyntaxKind::Other;

  friend bool operator==(const SyntaxSpan&, const SyntaxSpan&) = default;
};

using SyntaxLines = std::vector<std::vector<SyntaxSpan>>;

// A window of a file's text, an image's bytes, or only the verdict that the
// file is binary.
struct FilePreview {
  std::string Path;  // root-relative, "/" separators, no leading "./"
  int64_t Size = 0;  // bytes when the preview began
  std::vector<std::string> Lines;  // without line ends; empty for binary files
  int StartLine = 1;               // 1-based number of Lines[0]
  bool Binary = false;
  bool Truncated = false;  // the window stops before the end, or a line was cut
  bool CRLF = false;       // a line of the window ended in CR LF
  // The last line of the window ended with a line end; with the window at
  // the end of the file, so did the file.
  bool FinalNewline = false;
  std::vector<uint8_t> Image;  // the whole file for an image of at most 8 MiB
  std::string Language;        // display name of the syntax language, if any
  SyntaxLines Tokens;  // per line; filled by the preview pane
};

// Quick open's file list: the paths held, sorted, and whether the repository
// had more than the list may hold.
struct QuickFileList {
  std::vector<std::string> Paths;
  bool Capped = false;
};

struct FileEntry {
  std::string Path;
  std::string Name;
  bool Dir = false;
  bool Symlink = false;
  int64_t Size = 0;
  std::chrono::system_clock::time_point ModTime{};
};

struct FileListing {
  std::string Path;  // the listed folder, "" for the root
  std::vector<FileEntry> Entries;
  bool Truncated = false;
};

struct FileSearchRequest {
  std::string RepoID;
  std::string Query;
  bool Content = false;        // search contents instead of names
  bool Regex = false;          // extended regular expression (contents only)
  bool CaseSensitive = false;  // contents only
  int MaxResults = 0;          // 1..500; anything else means 500
};

struct FileMatch {
  std::string Path;
  int Line = 0;    // 1-based; 0 for a name match
  int Column = 0;  // 1-based byte column; 0 for a name match
  std::string Text;  // the matching line, or the path for a name match
};

struct FileSearchResult {
  std::vector<FileMatch> Matches;
  int Files = 0;  // distinct files for a content search, matches for a name search
  bool Truncated = false;
};

}  // namespace fq::model
