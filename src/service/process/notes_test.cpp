// Tests of the notes service: validation, logging and the export file.
#include "service/process/notes.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "store/db.h"
#include "testing/testing.h"

namespace fq::service {
namespace {

// Keeps only the message texts, in order, which is enough to show what was logged and what was
// not.
class CountLog : public logging::Handler {
 public:
  bool Enabled(logging::Level) const override { return true; }
  Err Handle(const logging::Record& r) override {
    std::lock_guard lk(mu);
    msgs.push_back(r.msg);
    return nullptr;
  }
  std::mutex mu;
  std::vector<std::string> msgs;
};

class NotesServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = store::DB::Open(ctx::Background(), store::kMemoryPath, {});
    ASSERT_OK(r);
    db = *r;
    // The service shares its store and log with the fixture, so tests can check what was really
    // stored behind its back.
    notes = std::make_unique<Notes>(db, logging::Logger(log));
  }
  // Inserts rows directly, past the service, because the tests need known times and no log
  // messages. Row i gets the time 1000 + i milliseconds, so the last row is the most recent. One
  // transaction spares a commit for each row.
  void bulk(int n) {
    ASSERT_OK(db->Exec(ctx::Background(), "BEGIN"));
    for (int i = 0; i < n; ++i)
      ASSERT_OK(db->Exec(ctx::Background(),
                         "INSERT INTO notes(title, body, created_at, updated_at) VALUES(?, ?, ?, ?)",
                         {"t" + std::to_string(i), "b", int64_t{1000} + i, int64_t{1000} + i}));
    ASSERT_OK(db->Exec(ctx::Background(), "COMMIT"));
  }
  nlohmann::json exportDoc(const std::string& path) {
    // A fatal assertion can't be used in a function that returns a value, so a failed export is
    // noted here and the parse goes on.
    EXPECT_OK(notes->ExportJSON(ctx::Background(), path));
    return nlohmann::json::parse(testing::ReadFile(path));
  }
  std::shared_ptr<store::DB> db;
  std::shared_ptr<CountLog> log = std::make_shared<CountLog>();
  std::unique_ptr<Notes> notes;
  testing::TempDir dir;
};

TEST(ValidateNote, Rules) {
  // 67 characters of three bytes each make 201 bytes, one over the title limit although the
  // character count is far below it.
  std::string han67;
  for (int i = 0; i < 67; ++i) han67 += "\xe4\xb8\xad";
  struct Case {
    std::string title, body;
    std::string err;  // empty: accepted
    std::string wantTitle, wantBody;
  };
  // The pairs sit on both sides of each limit: 200 and 201 bytes for the title, 1,000,000 and
  // 1,000,001 for the body. The longest accepted body has two extra line feeds, which shows that
  // they are dropped before the size is taken. A carriage return before a line feed stays.
  const Case cases[] = {
      {"  hello \t", "body\n\n", "", "hello", "body"},
      {"t", "line\r\n", "", "t", "line\r"},
      {"   ", "b", "title is required", "", ""},
      {std::string(200, 'a'), "", "", std::string(200, 'a'), ""},
      {std::string(201, 'a'), "", "title is too long", "", ""},
      {han67, "", "title is too long", "", ""},
      {"t", std::string(1'000'000, 'b') + "\n\n", "", "t", std::string(1'000'000, 'b')},
      {"t", std::string(1'000'001, 'b'), "body is too long", "", ""},
  };
  for (const auto& c : cases) {
    auto r = validateNote(c.title, c.body);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.ok()) << c.title.substr(0, 20);
      auto* e = apperr::AsError(r.error());
      EXPECT_EQ(e->Code, "validation");
      EXPECT_EQ(e->Op, "notes.validate");
      EXPECT_EQ(e->Msg, c.err);
      // A refused note has no value, so the checks below must not touch the result.
      continue;
    }
    ASSERT_OK(r);
    EXPECT_EQ(r->Title, c.wantTitle);
    EXPECT_EQ(r->Body, c.wantBody);
  }
}

TEST_F(NotesServiceTest, CreateUpdateDeleteStoreTrimmedTextsAndLog) {
  auto n = notes->Create(ctx::Background(), "  title  ", "body\n\n");
  ASSERT_OK(n);
  // Reads from the store and not from the returned note, to check what was saved.
  EXPECT_EQ(db->GetNote(ctx::Background(), n->ID)->Body, "body");
  ASSERT_OK(notes->Update(ctx::Background(), n->ID, "new", "x"));
  ASSERT_OK(notes->Delete(ctx::Background(), n->ID));
  EXPECT_EQ(log->msgs, (std::vector<std::string>{"note created", "note updated", "note deleted"}));

  auto gone = notes->Update(ctx::Background(), n->ID, "again", "");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(apperr::CodeOf(gone.error()), "not_found");
  // Still the three earlier messages: the failed update added none.
  EXPECT_EQ(log->msgs.size(), 3u);
  // Validation refuses this before the store is reached, so the count below stays at zero.
  EXPECT_FALSE(notes->Create(ctx::Background(), "", "x").ok());
  EXPECT_EQ(*notes->Count(ctx::Background()), 0);
}

// A window holds the service only as its interface: every operation it may
// call answers there, not the defaults that say the service is missing.
TEST_F(NotesServiceTest, TheWindowInterfaceReachesEveryOperation) {
  // The calls go through the base reference on purpose: an operation the service failed to
  // override would answer with the interface's default here.
  ports::NotesAPI& api = *notes;
  const ctx::Context& c = ctx::Background();
  auto made = api.Create(c, " first ", "one\n");
  ASSERT_OK(made);
  EXPECT_EQ(made->Title, "first");
  ASSERT_OK(api.Create(c, "second", "two"));
  auto changed = api.Update(c, made->ID, "first, edited", "one more");
  ASSERT_OK(changed);
  EXPECT_EQ(changed->Body, "one more");
  auto count = api.Count(c);
  ASSERT_OK(count);
  EXPECT_EQ(*count, 2);
  // Matches the new title of the first note and not the second note, so it also shows that the
  // update reached the search.
  auto found = api.List(c, "edited");
  ASSERT_OK(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].ID, made->ID);
  ASSERT_OK(api.Delete(c, made->ID));
  EXPECT_EQ(*api.Count(c), 1);
  const std::string path = (dir / "notes.json").string();
  ASSERT_OK(api.ExportJSON(c, path));
  EXPECT_EQ(nlohmann::json::parse(testing::ReadFile(path))["notes"].size(), 1u);
}

TEST_F(NotesServiceTest, ExportWritesEveryNote) {
  // More than one export page of 2000, so the rows can only be complete if a second page is read
  // and appended.
  bulk(2500);
  auto doc = exportDoc((dir / "notes.json").string());
  EXPECT_EQ(doc["version"], 1);
  ASSERT_EQ(doc["notes"].size(), 2500u);
  // Most recently updated first, across the page boundary: the last row inserted leads and the
  // first one closes.
  EXPECT_EQ(doc["notes"][0]["title"], "t2499");
  EXPECT_EQ(doc["notes"][2499]["title"], "t0");
  // Row 2499 has the time 1000 + 2499 = 3499 milliseconds after the epoch.
  EXPECT_EQ(doc["notes"][0]["createdAt"], "1970-01-01T00:00:03.499Z");
  EXPECT_EQ(log->msgs.back(), "notes exported");
}

TEST_F(NotesServiceTest, ExportFormAndReimport) {
  // Holds the three markup characters, a line feed, quotes, a tab and U+2028, so both the JSON
  // escapes and the additional ones are exercised.
  ASSERT_OK(notes->Create(ctx::Background(), "a <b> & c", "line 1\nline \"2\"\t\xe2\x80\xa8"));
  ASSERT_OK(notes->Create(ctx::Background(), "second", ""));
  const auto path = dir / "out.json";
  // A file is already there, so the export has to replace it, and the mode check below covers that
  // case.
  testing::WriteFile(path, "old contents");
  ASSERT_OK(notes->ExportJSON(ctx::Background(), path.string()));
  std::string text = testing::ReadFile(path);
  // These 18 characters fix the two-space indent and the version as the first key.
  EXPECT_EQ(text.substr(0, 18), "{\n  \"version\": 1,\n");
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text[text.size() - 2], '}');
  // Searched in the raw text because parsing would turn the escapes back into characters.
  EXPECT_NE(text.find("a \\u003cb\\u003e \\u0026 c"), std::string::npos);
  EXPECT_NE(text.find("\\u2028"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.json.tmp"));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Re-import into another database gives the same notes back.
  auto doc = nlohmann::json::parse(text);
  auto other = store::DB::Open(ctx::Background(), store::kMemoryPath, {});
  ASSERT_OK(other);
  auto& arr = doc["notes"];
  // The export lists the newest note first, so the notes are created from the end to give the
  // second store the same order.
  for (auto it = arr.rbegin(); it != arr.rend(); ++it)
    ASSERT_OK((*other)->CreateNote(ctx::Background(), (*it)["title"].get<std::string>(),
                                   (*it)["body"].get<std::string>()));
  auto mine = db->ListNotes(ctx::Background(), "", 0, 0);
  auto theirs = (*other)->ListNotes(ctx::Background(), "", 0, 0);
  // Fatal, so that the loop below can't index past the shorter list.
  ASSERT_EQ(mine->size(), theirs->size());
  for (size_t i = 0; i < mine->size(); ++i) {
    EXPECT_EQ(mine->at(i).Title, theirs->at(i).Title);
    EXPECT_EQ(mine->at(i).Body, theirs->at(i).Body);
  }
}

TEST_F(NotesServiceTest, ExportEdgeCases) {
  auto doc = exportDoc((dir / "empty.json").string());
  EXPECT_TRUE(doc["notes"].is_array());
  EXPECT_TRUE(doc["notes"].empty());

  Err e = notes->ExportJSON(ctx::Background(), "  ");
  EXPECT_EQ(apperr::AsError(e)->Msg, "missing destination path");
  // The parent folder doesn't exist and the export creates none, so it already fails on opening
  // the temporary file.
  Err w = notes->ExportJSON(ctx::Background(), (dir / "missing/x.json").string());
  EXPECT_EQ(apperr::AsError(w)->Op, "notes.export.write");
  // A folder that isn't empty can be neither replaced by a rename nor unlinked. The temporary file
  // is written first, so the failure comes from the rename step.
  std::filesystem::create_directories(dir / "adir/inner");
  Err r = notes->ExportJSON(ctx::Background(), (dir / "adir").string());
  EXPECT_EQ(apperr::AsError(r)->Op, "notes.export.rename");
  // The failed export removes its temporary file and leaves the folder's contents alone.
  EXPECT_FALSE(std::filesystem::exists(dir / "adir.tmp"));
  EXPECT_TRUE(std::filesystem::exists(dir / "adir/inner"));
}

}  // namespace
}  // namespace fq::service
