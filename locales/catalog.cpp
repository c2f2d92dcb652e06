// The message catalogue: file loading, candidate languages, lookup and formatting.
#include "locales/catalog.h"

#include <unicode/localematcher.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cassert>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace fq::locales {

namespace {

std::atomic<std::uint64_t> nextSerial{1};

std::vector<std::string_view> splitSubtags(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    std::size_t dash = s.find('-');
    out.push_back(s.substr(0, dash));
    if (dash == std::string_view::npos) break;
    s.remove_prefix(dash + 1);
  }
  return out;
}

// Parents by truncation: zh-Hans-CN, zh-Hans, zh. CLDR's explicit parents
// (en-GB → en-001, zh-Hant → root) only ever lead to languages this catalogue
// does not ship, so truncation reaches the same files.
std::vector<std::string> withParents(const std::string& tag) {
  std::vector<std::string> out;
  std::string t = tag;
  while (!t.empty()) {
    out.push_back(t);
    std::size_t dash = t.rfind('-');
    if (dash == std::string::npos) break;
    t.resize(dash);
  }
  return out;
}

icu::Locale localeOf(const std::string& tag) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::forLanguageTag(tag, status);
  return U_FAILURE(status) ? icu::Locale::getRoot() : loc;
}

}  // namespace

std::string CanonicalTag(std::string_view tag) {
  std::string s(tag.substr(0, tag.find_first_of(".@")));
  std::replace(s.begin(), s.end(), '_', '-');
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  if (s.empty() || s == "C" || s == "POSIX") return {};
  std::string cut;
  for (std::string_view sub : splitSubtags(s)) {
    if (sub.size() <= 1) break;  // an extension or private-use singleton starts here
    if (!cut.empty()) cut += '-';
    cut += sub;
  }
  if (cut.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::forLanguageTag(cut, status);
  if (U_FAILURE(status)) return {};
  std::string out = loc.toLanguageTag<std::string>(status);
  if (U_FAILURE(status) || out == "und") return {};
  return out;
}

// [SECTION] internal records

struct Catalog::Entry {
  std::string pattern;
  const Language* lang = nullptr;
  std::once_flag parsed;
  std::unique_ptr<icu::MessageFormat> fmt;  // null when the pattern is not valid ICU
  std::string text;                         // formatted without arguments
};

struct Catalog::Language {
  std::string tag;
  icu::Locale locale;
  std::string content;
  std::once_flag loaded;
  std::vector<std::unique_ptr<Entry>> byID;  // indexed by key id; null where missing
  std::unordered_map<std::string, std::unique_ptr<Entry>, KeyHash, std::equal_to<>> extra;
  // ICU builds number formats lazily inside const format calls, so calls on
  // one language's formats are serialised.
  mutable std::mutex formatMu;
};

struct Catalog::Candidates {
  std::vector<Language*> langs;  // the source language last
};

struct Catalog::Matcher {
  std::unique_ptr<icu::LocaleMatcher> m;
};

Catalog::~Catalog() = default;

Result<std::unique_ptr<Catalog>> Catalog::Build(std::vector<CatalogFile> files,
                                                std::string_view source) {
  std::unique_ptr<Catalog> c(new Catalog());
  c->serial_ = nextSerial.fetch_add(1);
  std::string sourceTag = CanonicalTag(source);
  std::vector<std::unique_ptr<Language>> langs;
  for (const CatalogFile& f : files) {
    constexpr std::string_view kExt = ".json";
    std::string_view name = f.name;
    if (name.size() <= kExt.size() || name.substr(name.size() - kExt.size()) != kExt) {
      return NewError("locales: catalogue file " + f.name + " is not a .json file");
    }
    std::string_view stem = name.substr(0, name.size() - kExt.size());
    std::string tag = CanonicalTag(stem);
    // The name must be a tag already, not something canonicalisation repairs
    // such as "zh_CN" or "en.UTF-8".
    if (tag.empty() || stem.find_first_of("_.@") != std::string_view::npos) {
      return NewError("locales: catalogue file " + f.name + " is not named after a language tag");
    }
    for (const auto& l : langs) {
      if (l->tag == tag) return NewError("locales: two catalogue files for language " + tag);
    }
    auto lang = std::make_unique<Language>();
    lang->tag = tag;
    lang->locale = localeOf(tag);
    lang->content = std::string(f.content);
    langs.push_back(std::move(lang));
  }
  auto src = std::find_if(langs.begin(), langs.end(),
                          [&](const auto& l) { return l->tag == sourceTag; });
  if (sourceTag.empty() || src == langs.end()) {
    return NewError("locales: no catalogue file for the source language " + std::string(source));
  }
  std::rotate(langs.begin(), src, src + 1);
  std::sort(langs.begin() + 1, langs.end(),
            [](const auto& a, const auto& b) { return a->tag < b->tag; });
  for (const auto& l : langs) c->languageTags_.push_back(l->tag);
  c->languages_ = std::move(langs);

  // The source file defines the key ids, so it is read now.
  c->loadSource();

  std::vector<icu::Locale> supported;
  for (const auto& l : c->languages_) supported.push_back(l->locale);
  UErrorCode status = U_ZERO_ERROR;
  icu::LocaleMatcher::Builder b;
  b.setSupportedLocales(supported.begin(), supported.end());
  b.setNoDefaultLocale();
  // Only a match that differs by no more than a region counts as confident:
  // zh, zh-CN and zh-SG reach zh-Hans, while zh-TW and zh-HK, which imply the
  // Traditional script, would need a change of script and fall back to English.
  b.setMaxDistance(localeOf("en-US"), localeOf("en-GB"));
  c->matcher_ = std::make_unique<Matcher>();
  c->matcher_->m = std::make_unique<icu::LocaleMatcher>(b.build(status));
  if (U_FAILURE(status)) {
    return NewError(std::string("locales: language matcher: ") + u_errorName(status));
  }
  return c;
}

// The string members of a catalogue file in file order. A file that is not a
// JSON object contributes nothing; members that are not strings are skipped.
// A key given twice keeps its first place and its last value, as a parsed
// document would. Read as events: a document of ordered members finds each
// key by a walk of those before it, a square of the keys for a file of a
// thousand, and the source file is read before the first window.
namespace {

class memberReader : public nlohmann::json::json_sax_t {
 public:
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<bool> isString;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& v) override {
    if (depth_ == 1) set(std::move(v), true);
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0) topObject_ = true;
    return open();
  }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }
  bool topObject() const { return topObject_; }

 private:
  bool scalar() {
    if (depth_ == 1) set({}, false);
    return true;
  }
  bool open() {
    if (depth_ == 1) set({}, false);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  void set(std::string value, bool str) {
    auto [it, fresh] = index_.try_emplace(key_, out.size());
    if (fresh) {
      out.emplace_back(key_, std::move(value));
      isString.push_back(str);
    } else {
      out[it->second].second = std::move(value);
      isString[it->second] = str;
    }
  }

  int depth_ = 0;
  bool topObject_ = false;
  std::string key_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace

static std::vector<std::pair<std::string, std::string>> members(const std::string& content) {
  memberReader r;
  if (!nlohmann::json::sax_parse(content, &r) || !r.topObject()) return {};
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(r.out.size());
  for (size_t i = 0; i < r.out.size(); ++i)
    if (r.isString[i]) out.push_back(std::move(r.out[i]));
  return out;
}

// Reads the source file, whose keys define the key ids.
void Catalog::loadSource() {
  Language& lang = *languages_.front();
  std::call_once(lang.loaded, [&] {
    for (auto& [key, pattern] : members(lang.content)) {
      if (keyIDs_.count(key)) continue;
      keyIDs_.emplace(key, static_cast<int>(keys_.size()));
      keys_.push_back(key);
      auto e = std::make_unique<Entry>();
      e->pattern = std::move(pattern);
      e->lang = &lang;
      lang.byID.push_back(std::move(e));
    }
    lang.content = std::string();
  });
}

// Reads another language's file on its first use.
void Catalog::load(Language& lang) const {
  std::call_once(lang.loaded, [&] {
    lang.byID.resize(keys_.size());
    for (auto& [key, pattern] : members(lang.content)) {
      auto e = std::make_unique<Entry>();
      e->pattern = std::move(pattern);
      e->lang = &lang;
      auto id = keyIDs_.find(key);
      if (id == keyIDs_.end()) {
        lang.extra.emplace(key, std::move(e));
      } else if (lang.byID[id->second] == nullptr) {
        lang.byID[id->second] = std::move(e);
      }
    }
    lang.content = std::string();
  });
}

int Catalog::KeyID(std::string_view key) const {
  auto it = keyIDs_.find(key);
  return it == keyIDs_.end() ? -1 : it->second;
}

void Catalog::addCharacters(Language& lang, std::vector<char32_t>& out) const {
  auto add = [&](const Entry* e) {
    if (e == nullptr) return;
    const auto* s = reinterpret_cast<const uint8_t*>(e->pattern.data());
    int32_t i = 0, n = static_cast<int32_t>(e->pattern.size());
    while (i < n) {
      UChar32 c;
      U8_NEXT(s, i, n, c);
      if (c >= 0) out.push_back(static_cast<char32_t>(c));
    }
  };
  load(lang);
  for (const auto& e : lang.byID) add(e.get());
  for (const auto& [key, e] : lang.extra) add(e.get());
}

std::vector<char32_t> Catalog::Characters(std::string_view tag) const {
  std::vector<char32_t> out;
  for (Language* lang : candidates(tag).langs) addCharacters(*lang, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// [SECTION] candidate languages

const Catalog::Candidates& Catalog::candidates(std::string_view tag) const {
  // Accessors run every frame with the same tag; a per-thread memo of the last
  // tag spares the lock and the hashing.
  struct Memo {
    std::uint64_t serial = 0;
    std::string tag;
    const Candidates* c = nullptr;
  };
  thread_local Memo memo;
  if (memo.serial == serial_ && memo.tag == tag) return *memo.c;

  std::lock_guard<std::mutex> lock(candidatesMu_);
  auto it = candidates_.find(tag);
  if (it == candidates_.end()) {
    auto c = std::make_unique<Candidates>();
    auto add = [&](const std::string& t) {
      for (const auto& l : languages_) {
        if (l->tag != t) continue;
        if (std::find(c->langs.begin(), c->langs.end(), l.get()) == c->langs.end()) {
          c->langs.push_back(l.get());
        }
      }
    };
    std::string canonical = CanonicalTag(tag);
    if (!canonical.empty()) {
      for (const std::string& t : withParents(canonical)) add(t);
      bool isCatalogLanguage = std::find(languageTags_.begin(), languageTags_.end(), canonical) !=
                               languageTags_.end();
      if (!isCatalogLanguage) {
        UErrorCode status = U_ZERO_ERROR;
        icu::LocaleMatcher::Result r = matcher_->m->getBestMatchResult(localeOf(canonical), status);
        if (U_SUCCESS(status) && r.getSupportedLocale() != nullptr) {
          std::string best = languages_[r.getSupportedIndex()]->tag;
          for (const std::string& t : withParents(best)) add(t);
        }
      }
    }
    add(languages_.front()->tag);
    it = candidates_.emplace(std::string(tag), std::move(c)).first;
  }
  memo.serial = serial_;
  memo.tag = std::string(tag);
  memo.c = it->second.get();
  return *memo.c;
}

const std::string& Catalog::Resolve(std::string_view tag) const {
  return candidates(tag).langs.front()->tag;
}

// [SECTION] lookup and formatting

const Catalog::Entry* Catalog::find(const Candidates& c, int id, std::string_view key) const {
  for (Language* lang : c.langs) {
    load(*lang);
    Entry* e = nullptr;
    if (id >= 0) {
      if (static_cast<std::size_t>(id) < lang->byID.size()) e = lang->byID[id].get();
    } else {
      auto it = lang->extra.find(key);
      if (it != lang->extra.end()) e = it->second.get();
    }
    if (e == nullptr) continue;
    std::call_once(e->parsed, [&] {
      UErrorCode status = U_ZERO_ERROR;
      UParseError perr;
      auto fmt = std::make_unique<icu::MessageFormat>(icu::UnicodeString::fromUTF8(e->pattern),
                                                      lang->locale, perr, status);
      if (U_FAILURE(status)) return;  // an invalid pattern counts as missing
      icu::UnicodeString out;
      fmt->format(nullptr, nullptr, 0, out, status);
      out.toUTF8String(e->text);
      e->fmt = std::move(fmt);
    });
    if (e->fmt) return e;
  }
  return nullptr;
}

std::string Catalog::format(const Entry& e, std::span<const Arg> args) const {
  std::vector<icu::UnicodeString> names;
  std::vector<icu::Formattable> values;
  names.reserve(args.size());
  values.reserve(args.size());
  for (const Arg& a : args) {
    names.push_back(icu::UnicodeString::fromUTF8(icu::StringPiece(a.name.data(), a.name.size())));
    if (const auto* n = std::get_if<std::int64_t>(&a.value)) {
      values.emplace_back(static_cast<int64_t>(*n));
    } else {
      std::string_view s = std::get<std::string_view>(a.value);
      values.emplace_back(icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), s.size())));
    }
  }
  icu::UnicodeString out;
  UErrorCode status = U_ZERO_ERROR;
  {
    std::lock_guard<std::mutex> lock(e.lang->formatMu);
    e.fmt->format(names.data(), values.data(), static_cast<int32_t>(names.size()), out, status);
  }
  std::string text;
  out.toUTF8String(text);
  // A text argument where a plural expects a number makes ICU stop; the message
  // without arguments is the most readable thing left to show.
  if (U_FAILURE(status)) return e.text;
  return text;
}

const std::string& Catalog::Text(std::string_view tag, int id) const {
  assert(id >= 0 && static_cast<std::size_t>(id) < keys_.size() && "Text needs a key id");
  const Entry* e = find(candidates(tag), id, keys_[id]);
  return e ? e->text : keys_[id];
}

std::string Catalog::Format(std::string_view tag, int id, std::span<const Arg> args) const {
  assert(id >= 0 && static_cast<std::size_t>(id) < keys_.size() && "Format needs a key id");
  const Entry* e = find(candidates(tag), id, keys_[id]);
  if (e == nullptr) return keys_[id];
  return args.empty() ? e->text : format(*e, args);
}

std::string Catalog::Format(std::string_view tag, std::string_view key,
                            std::span<const Arg> args) const {
  const Entry* e = find(candidates(tag), KeyID(key), key);
  if (e == nullptr) return std::string(key);
  return args.empty() ? e->text : format(*e, args);
}

}  // namespace fq::locales
