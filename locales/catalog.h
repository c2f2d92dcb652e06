// The message catalogue: catalogue files per language, lookup with language
// fallback, and ICU message formatting with cached parsed patterns.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "apperr/error.h"

namespace fq::locales {

// One catalogue file as stored in the program: its name ("zh-Hans.json") tells
// its language.
struct CatalogFile {
  std::string name;
  std::string_view content;
};

// One named argument of a message: an integer where it selects a plural form,
// text otherwise.
struct Arg {
  std::string_view name;
  std::variant<std::int64_t, std::string_view> value;
};

// The tag in canonical BCP 47 form, cut before its first extension. POSIX
// locale strings ("zh_CN.UTF-8", "de_DE@euro") are read as their language part;
// "C", "POSIX" and anything unreadable give the empty tag.
std::string CanonicalTag(std::string_view tag);

class Catalog {
 public:
  // Builds a catalogue whose source language is `source`. Fails when a file is
  // not named after a language tag or no file holds the source language. Only
  // the source file is parsed here; the others are parsed on first use.
  static Result<std::unique_ptr<Catalog>> Build(std::vector<CatalogFile> files,
                                                std::string_view source = "en");
  ~Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // The source language first, then the others in sorted order.
  const std::vector<std::string>& Languages() const { return languageTags_; }

  // The catalogue language that messages for `tag` come from first: the first
  // candidate language that has a file, the source language when none has.
  const std::string& Resolve(std::string_view tag) const;

  // The characters that messages shown for `tag` can hold, for the glyph
  // ranges of the interface font: those of the languages it is read from, its
  // fallbacks included, ascending. Reads only those languages' files.
  std::vector<char32_t> Characters(std::string_view tag) const;

  // The id of a key of the source file, or -1.
  int KeyID(std::string_view key) const;
  std::size_t KeyCount() const { return keys_.size(); }

  // The message of key `id` formatted without arguments, for the language
  // `tag`. The reference stays valid for the catalogue's lifetime.
  const std::string& Text(std::string_view tag, int id) const;
  std::string Format(std::string_view tag, int id, std::span<const Arg> args) const;
  // By key name; a key that no candidate language holds formats as itself.
  std::string Format(std::string_view tag, std::string_view key,
                     std::span<const Arg> args = {}) const;
  std::string Format(std::string_view tag, std::string_view key,
                     std::initializer_list<Arg> args) const {
    return Format(tag, key, std::span<const Arg>(args.begin(), args.size()));
  }

 private:
  struct Language;
  struct Entry;
  struct Candidates;
  struct Matcher;

  Catalog() = default;
  const Candidates& candidates(std::string_view tag) const;
  const Entry* find(const Candidates& c, int id, std::string_view key) const;
  std::string format(const Entry& e, std::span<const Arg> args) const;
  void loadSource();
  void load(Language& lang) const;
  void addCharacters(Language& lang, std::vector<char32_t>& out) const;

  std::vector<std::unique_ptr<Language>> languages_;  // same order as languageTags_
  std::vector<std::string> languageTags_;
  std::vector<std::string> keys_;  // source file order; an id is an index
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, int, KeyHash, std::equal_to<>> keyIDs_;
  std::unique_ptr<Matcher> matcher_;
  std::uint64_t serial_ = 0;  // tells this catalogue apart in per-thread caches

  mutable std::mutex candidatesMu_;
  mutable std::unordered_map<std::string, std::unique_ptr<Candidates>, KeyHash, std::equal_to<>>
      candidates_;
};

}  // namespace fq::locales
