// Tests of catalogue lookup, language matching, formatting and the accessors.
#include "locales/catalog.h"

#include <gtest/gtest.h>

#include <thread>

#include "locales/catalog_gen.h"
#include "locales/locales.h"

namespace fq::locales {
namespace {

// The source-language fixture, so its member order sets the key ids. "broken" never closes its
// brace: the key keeps an id, but its pattern fails to parse and find passes over it. The quoting
// samples rely on ICU's apostrophe rules.
constexpr std::string_view kEn = R"({
  "greet": "Hello {name}",
  "files": "{count, plural, =0 {No files} one {# file} other {# files}}",
  "items": "{n, plural, one {# item} other {# items}}",
  "onlyEn": "English only",
  "badInChinese": "Fine in English",
  "broken": "{oops",
  "pair": "Run {command} over {range}?",
  "apostrophe": "Create {branch} at {ref}'s base",
  "quoted": "'{'literal'}' and ''twice''",
  "hash": "Checks for #{number}",
  "quotedHash": "{n, plural, other {'#' is # here}}",
  "percent": "Connected · %s",
  "number": "Line {n}",
  "notString": "English when Chinese is not text"
})";

// Deliberately incomplete. "onlyEn" and "items" are absent, so they test the fallback;
// "badInChinese" has an unclosed brace; "onlyZh" has no key id because the source file lacks it,
// so it can be reached by name but not by id.
constexpr std::string_view kZh = R"({
  "greet": "你好 {name}",
  "files": "{count, plural, =0 {没有文件} other {# 个文件}}",
  "badInChinese": "{坏了",
  "pair": "对 {range} 运行 {command}？",
  "onlyZh": "仅中文",
  "notString": 42
})";

// The Chinese file goes in first, so Build has to move English to the front itself. Build copies
// each content into its Language, so `zh` need only outlive the call.
std::unique_ptr<Catalog> build(std::string_view zh = kZh) {
  auto c = Catalog::Build({{"zh-Hans.json", zh}, {"en.json", kEn}});
  EXPECT_TRUE(c.ok()) << c.error().Text();
  return std::move(c).value();
}

TEST(CanonicalTagTest, ReadsBcp47AndPosixForms) {
  struct Case {
    std::string_view in, want;
  };
  // Rows cover the separate steps. "zh_CN.UTF-8" is cut at the dot, then its underscore becomes a
  // dash. "en-US-u-ca-gregory" stops at the one-letter "u", leaving "en-US", while "x-private"
  // starts with such a singleton and leaves nothing. "not a tag!" holds no dash, so it survives
  // the cut whole and is turned down at the ICU stage.
  const Case cases[] = {
      {"", ""},
      {"en", "en"},
      {"EN-us", "en-US"},
      {"zh_CN", "zh-CN"},
      {"zh_CN.UTF-8", "zh-CN"},
      {"de_DE@euro", "de-DE"},
      {"zh-hans-cn", "zh-Hans-CN"},
      {"en-US-u-ca-gregory", "en-US"},
      {"zh-CN-x-private", "zh-CN"},
      {"C", ""},
      {"C.UTF-8", ""},
      {"POSIX", ""},
      {"x-private", ""},
      {"not a tag!", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalTag(c.in), c.want) << c.in;
}

TEST(CatalogTest, MatchesRequestedLanguages) {
  auto c = build();
  struct Case {
    std::string_view tag, want;
  };
  // Tags arrive by different routes. "en-GB" truncates to "en", which has a file. "zh-CN"
  // truncates to "zh", which has none, so the ICU matcher supplies "zh-Hans". "C" and the empty
  // tag canonicalise to nothing and go straight to the source language.
  const Case cases[] = {
      {"", "en"},           {"en", "en"},          {"en-US", "en"},        {"en-GB", "en"},
      {"en_US.UTF-8", "en"}, {"zh", "zh-Hans"},     {"zh-CN", "zh-Hans"},   {"zh-SG", "zh-Hans"},
      {"zh-Hans-CN", "zh-Hans"}, {"zh_CN.UTF-8", "zh-Hans"}, {"zh-Hans", "zh-Hans"},
      {"ZH-hans", "zh-Hans"}, {"zh-CN-u-nu-hanidec", "zh-Hans"},
      // Traditional script is not a close enough match for Simplified Chinese.
      {"zh-TW", "en"},      {"zh-HK", "en"},       {"zh-Hant", "en"},
      {"fr", "en"},         {"ja", "en"},          {"C", "en"},            {"garbage!!", "en"},
  };
  for (const Case& k : cases) EXPECT_EQ(c->Resolve(k.tag), k.want) << k.tag;
}

TEST(CatalogTest, ListsSourceLanguageFirst) {
  // English is given last: the rotation yields en, zh-Hans, de, and sorting everything after the
  // first gives en, de, zh-Hans.
  auto c = Catalog::Build({{"zh-Hans.json", "{}"}, {"de.json", "{}"}, {"en.json", "{}"}});
  ASSERT_TRUE(c.ok());
  EXPECT_EQ((*c)->Languages(), (std::vector<std::string>{"en", "de", "zh-Hans"}));
}

TEST(CatalogTest, RefusesBadFileSets) {
  // Each row trips a different check in Build: an underscore in the name, a wrong extension, a
  // lone singleton that is no language tag, no file for the default source "en", and two names
  // that both canonicalise to "en".
  const std::vector<std::vector<CatalogFile>> bad = {
      {{"en.json", "{}"}, {"zh_CN.json", "{}"}},
      {{"en.json", "{}"}, {"notes.txt", "{}"}},
      {{"en.json", "{}"}, {"x.json", "{}"}},
      {{"zh-Hans.json", "{}"}},
      {{"en.json", "{}"}, {"EN.json", "{}"}},
  };
  for (const auto& files : bad) {
    auto c = Catalog::Build(files);
    EXPECT_FALSE(c.ok()) << files.back().name;
  }
}

TEST(CatalogTest, FormatsPluralsWithTheRulesOfEachLanguage) {
  auto c = build();
  struct Case {
    std::string_view tag;
    std::int64_t n;
    std::string_view want;
  };
  // An exact "=0" case wins over the plural category, so 0 never reaches "other". Chinese puts 1
  // under "other", and "fr" has no file, so both its text and its plural rule are English. The
  // comma in 1,234 comes from "#" formatting the number for the message's locale.
  const Case cases[] = {
      {"en", 0, "No files"},     {"en", 1, "1 file"},       {"en", 2, "2 files"},
      {"en", 1234, "1,234 files"}, {"zh-Hans", 0, "没有文件"}, {"zh-Hans", 1, "1 个文件"},
      {"zh-CN", 1234, "1,234 个文件"}, {"fr", 1, "1 file"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c->Format(k.tag, "files", {{"count", k.n}}), k.want) << k.tag << " " << k.n;
  }
}

TEST(CatalogTest, FallsBackToEnglishWithEnglishPluralRules) {
  auto c = build();
  EXPECT_EQ(c->Format("zh-Hans", "onlyEn"), "English only");
  // The message comes from English, so 1 selects "one" although Chinese has no such case.
  EXPECT_EQ(c->Format("zh-Hans", "items", {{"n", std::int64_t{1}}}), "1 item");
  // An invalid Chinese pattern, and a Chinese value that is not text, count as missing.
  EXPECT_EQ(c->Format("zh-Hans", "badInChinese"), "Fine in English");
  // The reader flags 42 as not a string and drops it, so the Chinese slot for this key stays null.
  // The bad pattern above does get an entry, but one whose fmt stays null; find skips both alike.
  EXPECT_EQ(c->Format("zh-Hans", "notString"), "English when Chinese is not text");
}

TEST(CatalogTest, ShowsTheKeyWhenNoLanguageHoldsIt) {
  auto c = build();
  EXPECT_EQ(c->Format("en", "noSuchKey"), "noSuchKey");
  EXPECT_EQ(c->Format("zh-Hans", "noSuchKey", {{"n", std::int64_t{2}}}), "noSuchKey");
  // Unlike "noSuchKey", this key has an id. Its only pattern is invalid, so find still returns
  // null and the key itself is shown.
  EXPECT_EQ(c->Format("en", "broken"), "broken");
  // A key only the Chinese file holds is found there and nowhere else.
  EXPECT_EQ(c->Format("zh-Hans", "onlyZh"), "仅中文");
  // The candidates for "en" hold English alone, so the extra entries of the Chinese file are not
  // searched.
  EXPECT_EQ(c->Format("en", "onlyZh"), "onlyZh");
}

TEST(CatalogTest, UnreadableFileContributesNothing) {
  auto c = build("not json");
  EXPECT_EQ(c->Format("zh-Hans", "greet", {{"name", "Ada"}}), "Hello Ada");
  // Resolve depends on which files exist, not on what they hold, so a language whose file yields
  // no messages is still the one named.
  EXPECT_EQ(c->Resolve("zh-CN"), "zh-Hans");
}

// What a file contributes: its string members in order, a key given twice at
// its first place with its last value, nothing of what nests or is not text;
// and no member at all from a file that is not one JSON object.
TEST(CatalogTest, ReadsTheStringMembersOfAFile) {
  struct fileCase {
    const char* name;
    std::string_view zh;
    std::vector<std::pair<std::string, std::string>> want;  // key, text in Chinese ("" when English's)
  };
  // A repeated key replaces both the value and its is-text flag, so "greet" ending in 3 is dropped
  // rather than keeping its earlier text. A parse error discards the whole file, including members
  // already read: "cut short" loses "onlyZh" too.
  const fileCase cases[] = {
      {"members in order", R"({"greet": "你好 {name}", "onlyZh": "仅中文"})", {{"greet", "你好 {name}"}, {"onlyZh", "仅中文"}}},
      {"a key given twice", R"({"onlyZh": "一", "greet": "嗨", "onlyZh": "二"})", {{"onlyZh", "二"}, {"greet", "嗨"}}},
      {"the last value not text", R"({"onlyZh": "一", "greet": "嗨", "greet": 3})", {{"onlyZh", "一"}, {"greet", ""}}},
      {"nested and other values",
       R"({"n": {"greet": "里面", "x": [1, {"onlyZh": "更深"}]}, "b": true, "z": null, "f": 1.5, "onlyZh": "外面"})",
       {{"onlyZh", "外面"}, {"greet", ""}}},
      {"an array", R"(["greet", "你好"])", {{"greet", ""}}},
      {"a string", R"("greet")", {{"greet", ""}}},
      {"text after the object", R"({"onlyZh": "一"} {"greet": "嗨"})", {{"onlyZh", ""}, {"greet", ""}}},
      {"cut short", R"({"onlyZh": "一", "greet": )", {{"onlyZh", ""}, {"greet", ""}}},
  };
  for (const fileCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    auto c = Catalog::Build({{"en.json", R"({"greet": "Hello {name}"})"}, {"zh-Hans.json", fc.zh}}, "en");
    ASSERT_TRUE(c.ok());
    for (const auto& [key, text] : fc.want) {
      const int id = (*c)->KeyID(key);
      // "greet" is in the English file and has an id, so it is checked through Text. "onlyZh" gets
      // -1 and must go by name; there an empty expectation means the key comes back, as English
      // has no text for it.
      if (id >= 0) {
        EXPECT_EQ((*c)->Text("zh-Hans", id), text.empty() ? (*c)->Text("en", id) : text) << key;
      } else {
        EXPECT_EQ((*c)->Format("zh-Hans", key), text.empty() ? key : text) << key;
      }
    }
  }
}

TEST(CatalogTest, PassesArgumentsByName) {
  auto c = build();
  // The order here doesn't matter: the Chinese pattern puts the range before the command and still
  // gets the right values, because ICU matches arguments by name.
  const Arg args[] = {{"command", "make test"}, {"range", "v1..v2"}};
  EXPECT_EQ(c->Format("en", "pair", args), "Run make test over v1..v2?");
  EXPECT_EQ(c->Format("zh-Hans", "pair", args), "对 v1..v2 运行 make test？");
  // Missing arguments print as their names, also as a plural selector; extra ones are ignored.
  EXPECT_EQ(c->Format("en", "pair", {{"range", "v1..v2"}, {"unused", "x"}}), "Run {command} over v1..v2?");
  EXPECT_EQ(c->Format("en", "files", {{"other", std::int64_t{3}}}), "{count}");
}

TEST(CatalogTest, FollowsIcuQuotingAndKeepsOtherCharacters) {
  auto c = build();
  struct Case {
    std::string_view key;
    std::vector<Arg> args;
    std::string_view want;
  };
  // An apostrophe quotes only before a syntax character, so the one in "'s" prints as it is.
  // Argument values are inserted without being parsed, which is why "stash@{0}" and "{name}'s"
  // come out intact. "#" stands for the number only inside a plural. Rows without arguments return
  // the cached text.
  const std::vector<Case> cases = {
      {"apostrophe", {{"branch", "fix"}, {"ref", "stash@{0}"}}, "Create fix at stash@{0}'s base"},
      {"quoted", {}, "{literal} and 'twice'"},
      {"hash", {{"number", "42"}}, "Checks for #42"},
      {"quotedHash", {{"n", std::int64_t{5}}}, "# is 5 here"},
      {"percent", {}, "Connected · %s"},
      {"number", {{"n", std::int64_t{12345}}}, "Line 12,345"},
      {"greet", {{"name", "{name}'s"}}, "Hello {name}'s"},
  };
  for (const Case& k : cases) EXPECT_EQ(c->Format("en", k.key, k.args), k.want) << k.key;
}

TEST(CatalogTest, CachesFormattedTextsWithoutArguments) {
  auto c = build();
  int id = c->KeyID("onlyEn");
  ASSERT_GE(id, 0);
  // Equal addresses show that both calls return the text stored in the entry, not a fresh copy.
  const std::string& a = c->Text("zh-Hans", id);
  const std::string& b = c->Text("zh-Hans", id);
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(a, "English only");
  EXPECT_EQ(c->KeyID("onlyZh"), -1);
}

// A language's characters: what it shows, the source language it falls back to included.
TEST(CatalogTest, CollectsTheCharactersALanguageShows) {
  auto c = Catalog::Build({{"en.json", R"({"a": "Ab", "b": "bA"})"}, {"zh-Hans.json", R"({"a": "你A", "z": "好"})"}});
  ASSERT_TRUE(c.ok());
  EXPECT_EQ((*c)->Characters("en"), (std::vector<char32_t>{U'A', U'b'}));
  // The Chinese patterns give 你, A and 好, the English ones A, b, b and A; sorting and removing
  // duplicates leaves four. 好 belongs to a key without an id, so extra entries must be scanned as
  // well.
  EXPECT_EQ((*c)->Characters("zh-CN"), (std::vector<char32_t>{U'A', U'b', U'你', U'好'}));
  EXPECT_EQ((*c)->Characters("fr"), (*c)->Characters("en"));
}

TEST(CatalogTest, FormatsFromSeveralThreads) {
  auto c = build();
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so the counters need no lock; they are read after the
  // joins.
  std::vector<int> wrong(4, 0);
  // Nothing is formatted beforehand, so the threads also compete for the first load of the Chinese
  // file and the first parse of each pattern, both guarded by once flags. Two threads share each
  // language and so its format mutex.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const char* tag = t % 2 ? "zh-Hans" : "en";
      std::string want = t % 2 ? "1,234 个文件" : "1,234 files";
      for (int i = 0; i < 300; ++i) {
        if (c->Format(tag, "files", {{"count", std::int64_t{1234}}}) != want) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The accessors read the program's catalogue in the installed language.
class AccessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Init().ok());
    SetLocaleSource(&language_);
  }
  // The source points at a member of this fixture, so it is cleared before the fixture is
  // destroyed.
  void TearDown() override { SetLocaleSource(nullptr); }
  void use(std::string tag) { language_.Set(std::move(tag)); }

  LanguageSetting language_;
};

TEST_F(AccessorTest, OffersBothLanguages) {
  EXPECT_EQ(Languages(), (std::vector<std::string>{"en", "zh-Hans"}));
}

TEST_F(AccessorTest, UsesEnglishWithoutALanguage) {
  // English is expected both with no source at all and with a source whose tag is empty.
  SetLocaleSource(nullptr);
  EXPECT_EQ(AppName(), "Fernquill");
  EXPECT_EQ(ErrorsInternal(), "Something went wrong.");
  use("");
  SetLocaleSource(&language_);
  EXPECT_EQ(ErrorsInternal(), "Something went wrong.");
}

TEST_F(AccessorTest, FormatsEnglishPlurals) {
  EXPECT_EQ(LogsCount(0), "No log files");
  EXPECT_EQ(LogsCount(1), "1 log file");
  EXPECT_EQ(LogsCount(2), "2 log files");
  EXPECT_EQ(LogsCount(1234), "1,234 log files");
  // Two plurals in one message each choose their own form: "commit" for 1 and "files" for 2.
  EXPECT_EQ(WorkbenchPushPreflightMessage(1, 2), "1 outgoing commit, 2 new files.");
  EXPECT_EQ(WorkbenchCommitDone(3, "abc1234"), "Committed 3 files · abc1234");
}

TEST_F(AccessorTest, FormatsChineseMessages) {
  // Taken before any language is set, as the baseline. Comparing against it avoids repeating the
  // Chinese wording here.
  const std::string english = ErrorsInternal();
  for (std::string tag : {"zh-Hans", "zh-CN", "zh_CN.UTF-8"}) {
    use(tag);
    EXPECT_NE(ErrorsInternal(), english) << tag;
    // Chinese has no "one" form: 1 takes the same case as 2.
    std::string one = LogsCount(1), two = LogsCount(2);
    EXPECT_NE(one, "1 log file");
    EXPECT_NE(one.find('1'), std::string::npos) << one;
    // Only the text after the digit is compared, so the two messages may differ in the number but
    // not in the words that follow it.
    EXPECT_EQ(one.substr(one.find('1') + 1), two.substr(two.find('2') + 1));
  }
  use("fr");
  EXPECT_EQ(ErrorsInternal(), english);
}

TEST_F(AccessorTest, PassesSeveralArgumentsInBothLanguages) {
  for (std::string tag : {"en", "zh-Hans"}) {
    use(tag);
    std::string run = WorkbenchBisectRunConfirmMessage("make check", "v1.0..main");
    EXPECT_NE(run.find("make check"), std::string::npos) << tag << ": " << run;
    EXPECT_NE(run.find("v1.0..main"), std::string::npos) << tag << ": " << run;
    // The braces in "stash@{1}" would be pattern syntax in a message, but as an argument they must
    // come through unchanged.
    std::string stash = WorkbenchStashBranchMessage("topic", "stash@{1}");
    EXPECT_NE(stash.find("topic"), std::string::npos) << tag << ": " << stash;
    EXPECT_NE(stash.find("stash@{1}"), std::string::npos) << tag << ": " << stash;
    std::string renamed = WorkbenchTagRenamed("v1", "v2");
    EXPECT_LT(renamed.find("v1"), renamed.find("v2")) << tag << ": " << renamed;
  }
  use("en");
  EXPECT_EQ(WorkbenchBisectRunConfirmMessage("make check", "v1.0..main"),
            "Run make check over v1.0..main?");
  EXPECT_EQ(WorkbenchStashBranchMessage("topic", "stash@{1}"),
            "Create topic at stash@{1}'s base commit and apply the stash. Git drops the stash when "
            "applying succeeds.");
}

}  // namespace
}  // namespace fq::locales
