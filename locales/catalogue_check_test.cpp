// Checks the catalogue files against the key list: keys and order, placeholders,
// ICU validity, fixed English wording, plural forms and file layout.
#include <gtest/gtest.h>
#include <unicode/messagepattern.h>
#include <unicode/msgfmt.h>

#include <fstream>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Compares the English and Chinese catalogue files with the key list in testdata/keys.json and
// with each other. The parameterised tests take one file at a time and look at its key order,
// exact layout and ICU patterns; the two plain tests compare the English messages with the listed
// parameters and wording, and the Chinese placeholders with the English ones. Three of the tests
// rely on analyse, which turns a message into the placeholders, plural cases and problems they
// assert on. Files are read as raw bytes, and one that cannot be opened reads as an empty string,
// so callers have to notice that themselves.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kDir = std::string(FQ_SOURCE_DIR) + "/locales/";

// One entry of the key list: the key, its accessor's parameters ("name" or
// "name:int") and, where the wording is fixed, the English message.
struct Expected {
  std::string key;
  std::vector<std::string> params;
  std::optional<std::string> text;
};

// Parses the list once, on the first call, and hands out the same vector afterwards. The parse
// throws on a missing or malformed list, so the calling test fails instead of comparing with
// nothing.
const std::vector<Expected>& expectedKeys() {
  static const std::vector<Expected> keys = [] {
    std::vector<Expected> out;
    for (const auto& e : Json::parse(readFile(kDir + "testdata/keys.json"))) {
      Expected x{e.at("key").get<std::string>(), {}, {}};
      // An entry without "args" keeps empty params, which means its English message must hold no
      // placeholder.
      if (e.contains("args")) x.params = e.at("args").get<std::vector<std::string>>();
      if (e.contains("text")) x.text = e.at("text").get<std::string>();
      out.push_back(std::move(x));
    }
    return out;
  }();
  return keys;
}

// What a message uses: its placeholders in order of first appearance (":int"
// marks a plural selector), its plural case selectors, and the problems found.
struct Analysis {
  std::vector<std::string> params;
  // The names without the ":int" mark, so two languages compare equal even if only one selects a
  // plural on the name.
  std::set<std::string> names;
  std::set<std::string> selectors;
  std::vector<std::string> problems;
};

// Walks the flat list of parts ICU parses the pattern into. For "{n, plural, one {# file} other
// {{n} of {name}}}" it gives params "n:int" and "name", selectors "one" and "other", and no
// problems.
Analysis analyse(const std::string& pattern, const char* locale) {
  Analysis a;
  UErrorCode status = U_ZERO_ERROR;
  UParseError perr;
  icu::UnicodeString upattern = icu::UnicodeString::fromUTF8(pattern);
  icu::MessagePattern mp(upattern, &perr, status);
  if (U_FAILURE(status)) {
    a.problems.push_back(std::string("not valid ICU: ") + u_errorName(status));
    return a;
  }
  // A pattern that parses may still be refused when a formatter is made from it, so that is tried
  // too; the walk goes on either way.
  icu::MessageFormat fmt(upattern, icu::Locale(locale), perr, status);
  if (U_FAILURE(status)) a.problems.push_back(std::string("ICU refuses it: ") + u_errorName(status));
  std::map<std::string, std::size_t> seen;
  // Types of the arguments entered and not yet left. Plural cases can hold arguments of their own,
  // so this has to be a stack.
  std::vector<UMessagePatternArgType> open;
  UMessagePatternPartType previous = UMSGPAT_PART_TYPE_MSG_START;
  for (int i = 0; i < mp.countParts(); ++i) {
    const icu::MessagePattern::Part& part = mp.getPart(i);
    std::string text;
    mp.getSubstring(part).toUTF8String(text);
    switch (part.getType()) {
      case UMSGPAT_PART_TYPE_ARG_START:
        open.push_back(part.getArgType());
        if (part.getArgType() != UMSGPAT_ARG_TYPE_NONE && part.getArgType() != UMSGPAT_ARG_TYPE_PLURAL) {
          a.problems.push_back("argument type other than plain or plural");
        }
        break;
      case UMSGPAT_PART_TYPE_ARG_LIMIT:
        open.pop_back();
        break;
      case UMSGPAT_PART_TYPE_ARG_NUMBER:
        a.problems.push_back("numbered argument");
        break;
      case UMSGPAT_PART_TYPE_ARG_NAME: {
        // The name part directly follows its argument's start, so the innermost open argument is
        // the one being named.
        bool plural = previous == UMSGPAT_PART_TYPE_ARG_START && open.back() == UMSGPAT_ARG_TYPE_PLURAL;
        a.names.insert(text);
        auto it = seen.find(text);
        if (it == seen.end()) {
          seen[text] = a.params.size();
          a.params.push_back(plural ? text + ":int" : text);
        } else if (plural && a.params[it->second] == text) {
          // A plain use came first and a plural one later: the entry "n" becomes "n:int" and keeps
          // its position.
          a.params[it->second] = text + ":int";
        }
        break;
      }
      case UMSGPAT_PART_TYPE_ARG_SELECTOR:
        a.selectors.insert(text);
        break;
      case UMSGPAT_PART_TYPE_ARG_INT:
      case UMSGPAT_PART_TYPE_ARG_DOUBLE:
        // After a selector the number is the value of an exact case such as "=0"; elsewhere it is
        // the plural's offset.
        if (previous != UMSGPAT_PART_TYPE_ARG_SELECTOR) a.problems.push_back("plural offset");
        break;
      default:
        break;
    }
    previous = part.getType();
  }
  return a;
}

// A plural case for one exact number, such as "=0"; a lone "=" does not count.
bool exactCase(const std::string& s) { return s.size() > 1 && s[0] == '='; }

class CatalogueFileTest : public ::testing::TestWithParam<const char*> {
 protected:
  std::string path() const { return kDir + GetParam() + ".json"; }
  // Parses without exceptions: malformed text comes back as a discarded value, which the callers'
  // is_object assertions catch.
  Json load() const {
    std::string text = readFile(path());
    EXPECT_FALSE(text.empty()) << path() << " is missing or empty";
    return Json::parse(text, nullptr, false);
  }
};

TEST_P(CatalogueFileTest, HoldsEveryKeyInCatalogueOrder) {
  Json doc = load();
  ASSERT_TRUE(doc.is_object()) << path() << " is not a JSON object";
  const auto& want = expectedKeys();
  std::vector<std::string> got;
  // ordered_json keeps members in file order; the default json type would sort them and hide a
  // misplaced key.
  for (auto it = doc.begin(); it != doc.end(); ++it) got.push_back(it.key());
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i], want[i].key) << "position " << i;
  }
}

TEST_P(CatalogueFileTest, IsWrittenOneMemberPerLine) {
  Json doc = load();
  ASSERT_TRUE(doc.is_object());
  // Writing the parsed document out again must give the same bytes, so another indent, an escaped
  // non-ASCII character or a missing final newline fails.
  EXPECT_EQ(readFile(path()), doc.dump(2, ' ', false) + "\n");
}

TEST_P(CatalogueFileTest, MessagesAreValidAndUseOnlyPlainAndPluralArguments) {
  Json doc = load();
  ASSERT_TRUE(doc.is_object());
  const bool chinese = std::string(GetParam()) == "zh-Hans";
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    ASSERT_TRUE(it.value().is_string()) << it.key();
    Analysis a = analyse(it.value().get<std::string>(), GetParam());
    for (const auto& p : a.problems) ADD_FAILURE() << it.key() << ": " << p;
    for (const auto& s : a.selectors) {
      // Chinese has only the "other" plural category, so a "one" case would never be picked there.
      // Exact cases work in both languages.
      bool allowed = exactCase(s) || s == "other" || (!chinese && s == "one");
      EXPECT_TRUE(allowed) << it.key() << ": plural case " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CatalogueFileTest, ::testing::Values("en", "zh-Hans"),
                         [](const auto& info) { return std::string(info.param) == "en" ? "English" : "Chinese"; });

TEST(CatalogueCheckTest, EnglishMatchesTheAccessorsAndFixedWording) {
  Json en = Json::parse(readFile(kDir + "en.json"));
  for (const Expected& e : expectedKeys()) {
    ASSERT_TRUE(en.contains(e.key)) << e.key;
    std::string text = en.at(e.key).get<std::string>();
    // Order counts here: the list's parameters must match the order of first appearance, ":int"
    // marks included.
    EXPECT_EQ(analyse(text, "en").params, e.params) << e.key;
    if (e.text) {
      EXPECT_EQ(text, *e.text) << e.key;
    }
    // An ellipsis is one character in this catalogue's texts.
    EXPECT_EQ(text.find("..."), std::string::npos) << e.key;
  }
}

TEST(CatalogueCheckTest, ChineseUsesTheSamePlaceholders) {
  Json en = Json::parse(readFile(kDir + "en.json"));
  Json zh = Json::parse(readFile(kDir + "zh-Hans.json"), nullptr, false);
  ASSERT_TRUE(zh.is_object());
  for (const Expected& e : expectedKeys()) {
    if (!zh.contains(e.key) || !zh.at(e.key).is_string()) continue;  // reported by the key test
    Analysis a = analyse(en.at(e.key).get<std::string>(), "en");
    Analysis b = analyse(zh.at(e.key).get<std::string>(), "zh-Hans");
    // Only the sets of names are compared, so a translation may reorder its placeholders but not
    // add or lose one.
    EXPECT_EQ(a.names, b.names) << e.key;
  }
}

}  // namespace
