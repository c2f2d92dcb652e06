// Tests of the notes table, its search patterns and the key/value table.
#include <chrono>

#include "store/db.h"
#include "testing/testing.h"

namespace fq::store {
namespace {

// Exercises notes and key/value entries against a database that SetUp opens before each test. The
// helpers add and titles shorten the usual path of creating notes and then listing them, while raw
// SQL sets timestamps that the public methods would take from the clock. The remaining tests cover
// row decoding by scanNote and the error codes of missing notes and of a closed handle.
class NotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = DB::Open(ctx::Background(), kMemoryPath, {});
    ASSERT_OK(r);
    db = *r;
  }
  // Returns 0 when creation fails. EXPECT_OK records the failure but lets the test go on, since
  // ASSERT macros cannot be used in a function that returns a value.
  int64_t add(const std::string& title, const std::string& body = "") {
    auto n = db->CreateNote(ctx::Background(), title, body);
    EXPECT_OK(n);
    return n.ok() ? n->ID : 0;
  }
  // The default limit of 0 asks for the store's own default, not for an empty list.
  std::vector<std::string> titles(std::string_view query, int limit = 0, int offset = 0) {
    auto l = db->ListNotes(ctx::Background(), query, limit, offset);
    EXPECT_OK(l);
    std::vector<std::string> out;
    if (l.ok())
      for (const auto& n : *l) out.push_back(n.Title);
    return out;
  }
  std::shared_ptr<DB> db;
};

TEST_F(NotesTest, SearchMatchesWildcardsLiterally) {
  add("plain");
  add("50% done");
  add("axb");
  add("a_b");
  add("back\\slash");
  add("other", "body says 50%");
  // Makes update times follow the ids, so that the expected order is the reverse of insertion
  // however fast the inserts ran.
  ASSERT_OK(db->Exec(ctx::Background(), "UPDATE notes SET updated_at = id"));
  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  // Unescaped, "a_b" would also find "axb" and "%" would find every note. "PLAIN" finds "plain"
  // because SQLite's LIKE ignores case for ASCII letters. The note "other" appears for "50%"
  // through its body alone.
  const Case cases[] = {
      {"", {"other", "back\\slash", "a_b", "axb", "50% done", "plain"}},
      {"   ", {"other", "back\\slash", "a_b", "axb", "50% done", "plain"}},
      {"50%", {"other", "50% done"}},
      {"a_b", {"a_b"}},
      {"\\", {"back\\slash"}},
      {"PLAIN", {"plain"}},
      {"%", {"other", "50% done"}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles(c.query), c.want) << "query " << c.query;
}

TEST_F(NotesTest, LimitsOffsetsAndTies) {
  // A transaction keeps 2100 inserts quick.
  std::vector<Statement> stmts;
  // 2100 rows exceed the cap of 2000, so the cap shows in the result. All share the time 1000,
  // which leaves the order to the id.
  for (int i = 0; i < 2100; ++i)
    stmts.push_back({"INSERT INTO notes(title, body, created_at, updated_at) VALUES(?, '', 1000, 1000)",
                     {std::to_string(i)}});
  ASSERT_OK(db->Exec(ctx::Background(), "BEGIN"));
  for (const auto& s : stmts) ASSERT_OK(db->Exec(ctx::Background(), s.SQL, s.Params));
  ASSERT_OK(db->Exec(ctx::Background(), "COMMIT"));

  EXPECT_EQ(titles("", 0).size(), 500u);
  EXPECT_EQ(titles("", -3).size(), 500u);
  EXPECT_EQ(titles("", 10000).size(), 2000u);
  // Equal update times: higher id first.
  EXPECT_EQ(titles("", 2, 0), (std::vector<std::string>{"2099", "2098"}));
  // A negative offset counts as 0, so this returns the same page as the line above.
  EXPECT_EQ(titles("", 2, -5), (std::vector<std::string>{"2099", "2098"}));
  EXPECT_EQ(titles("", 2, 1), (std::vector<std::string>{"2098", "2097"}));
  EXPECT_EQ(*db->NoteCount(ctx::Background()), 2100);
}

TEST_F(NotesTest, MissingNotesAreNotFound) {
  auto g = db->GetNote(ctx::Background(), 42);
  auto u = db->UpdateNote(ctx::Background(), 42, "t", "b");
  Err d = db->DeleteNote(ctx::Background(), 42);
  // The three errors share one code and message, so Op is what identifies the method that failed.
  const std::pair<Err, std::string> cases[] = {
      {g.error(), "store.notes.get"}, {u.error(), "store.notes.update"}, {d, "store.notes.delete"}};
  for (const auto& [err, op] : cases) {
    ASSERT_TRUE(err) << op;
    auto* e = apperr::AsError(err);
    EXPECT_EQ(e->Code, "not_found");
    EXPECT_EQ(e->Op, op);
    EXPECT_EQ(e->Msg, "note not found");
  }
}

TEST_F(NotesTest, UpdateKeepsCreationTimeAndTimesAreMillisInUTC) {
  auto before = std::chrono::system_clock::now();
  auto n = db->CreateNote(ctx::Background(), "t", "b");
  ASSERT_OK(n);
  auto ms = [](base::SysTime t) { return base::UnixMillis(t); };
  EXPECT_GE(ms(n->CreatedAt), ms(before));
  // Converting to milliseconds and back changes nothing, which shows that the returned time has no
  // finer part.
  EXPECT_EQ(n->CreatedAt, base::FromUnixMillis(ms(n->CreatedAt)));
  EXPECT_EQ(n->CreatedAt, n->UpdatedAt);

  // Moves both times into the past, so the update gives a strictly later UpdatedAt without any
  // waiting. The 250 ms must come back as ".25" in CreatedAt.
  ASSERT_OK(db->Exec(ctx::Background(), "UPDATE notes SET created_at = 1700000000250, updated_at = 1700000000250"));
  auto u = db->UpdateNote(ctx::Background(), n->ID, "t2", "b2");
  ASSERT_OK(u);
  EXPECT_EQ(u->Title, "t2");
  EXPECT_EQ(base::FormatRFC3339Nano(u->CreatedAt, true), "2023-11-14T22:13:20.25Z");
  EXPECT_GT(u->UpdatedAt, u->CreatedAt);
}

TEST_F(NotesTest, ClearKeepsIdsRising) {
  auto zero = db->ClearNotes(ctx::Background());
  ASSERT_OK(zero);
  EXPECT_EQ(*zero, 0);
  int64_t a = add("a");
  add("b");
  auto two = db->ClearNotes(ctx::Background());
  ASSERT_OK(two);
  EXPECT_EQ(*two, 2);
  // The second note has id a + 1, so the new one must lie above both deleted ids. SQLite would
  // restart the ids of an emptied table unless its key is declared AUTOINCREMENT.
  EXPECT_GT(add("c"), a + 1);
}

TEST(ScanNote, LenientColumns) {
  // Two columns are too few, so even the valid id and title are dropped.
  EXPECT_EQ(scanNote(Row{int64_t{1}, std::string("t")}), model::Note{});
  // Each of the first four columns has the wrong type and falls back by itself; only the integer
  // 1500 in the last one is kept.
  auto n = scanNote(Row{std::string("x"), int64_t{5}, std::monostate{}, 2.5, int64_t{1500}});
  EXPECT_EQ(n.ID, 0);
  EXPECT_EQ(n.Title, "");
  EXPECT_EQ(n.CreatedAt, base::SysTime{});
  EXPECT_EQ(base::UnixMillis(n.UpdatedAt), 1500);
}

TEST_F(NotesTest, KeyValueEntries) {
  auto missing = db->GetKV(ctx::Background(), "git.recent");
  ASSERT_OK(missing);
  EXPECT_FALSE(missing->Found);
  EXPECT_EQ(missing->Value, "");

  ASSERT_OK(db->SetKV(ctx::Background(), "git.recent", "[]"));
  // Sets the stamp back to 1, so the check for a value above 1 proves that overwriting renews
  // updated_at. The count of 1 proves that the row was replaced, not added.
  ASSERT_OK(db->Exec(ctx::Background(), "UPDATE app_kv SET updated_at = 1"));
  const std::string value = "[{\"path\":\"/r\"}]\n\t\xe4\xb8\xad";
  ASSERT_OK(db->SetKV(ctx::Background(), "git.recent", value));
  auto got = db->GetKV(ctx::Background(), "git.recent");
  ASSERT_OK(got);
  EXPECT_TRUE(got->Found);
  EXPECT_EQ(got->Value, value);
  auto rows = db->Query(ctx::Background(), "SELECT COUNT(*), MIN(updated_at) FROM app_kv");
  ASSERT_OK(rows);
  EXPECT_EQ(IntAt(rows->at(0), 0), 1);
  EXPECT_GT(IntAt(rows->at(0), 1), 1);

  ASSERT_OK(db->SetKV(ctx::Background(), "empty", ""));
  auto empty = db->GetKV(ctx::Background(), "empty");
  ASSERT_OK(empty);
  // An entry with an empty value still exists, unlike the missing key at the start.
  EXPECT_TRUE(empty->Found);
}

// Closing must turn later calls into ordinary database errors that still carry the name of the
// operation.
TEST_F(NotesTest, ClosedHandleFailsWithDatabaseCode) {
  ASSERT_OK(db->Close());
  auto l = db->ListNotes(ctx::Background(), "", 0, 0);
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(apperr::CodeOf(l.error()), "database");
  EXPECT_EQ(apperr::AsError(l.error())->Op, "store.notes.list");
  auto kv = db->SetKV(ctx::Background(), "k", "v");
  EXPECT_EQ(apperr::AsError(kv)->Op, "store.kv.set");
}

}  // namespace
}  // namespace fq::store
