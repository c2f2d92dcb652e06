// Tests of the settings store against real files in a temporary folder.
#include "config/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "testing/testing.h"

namespace fq::config {
namespace {

namespace fs = std::filesystem;
using fq::testing::ReadFile;
using fq::testing::TempDir;
using fq::testing::WriteFile;

// Records what the store logs.
class MemoryHandler : public logging::Handler {
 public:
  bool Enabled(logging::Level) const override { return true; }
  Err Handle(const logging::Record& r) override {
    std::lock_guard lock(mu);
    msgs.push_back(r.msg);
    return nullptr;
  }
  std::mutex mu;
  std::vector<std::string> msgs;
};

std::vector<std::string> folderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<fs::path> backups(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("settings.json.bak.", 0) == 0) out.push_back(e.path());
  }
  return out;
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(Store, MissingFileGivesDefaultsAndWritesNothing) {
  TempDir tmp;
  const fs::path path = tmp / "data/sub/settings.json";
  auto [store, err] = Store::Open(path.string());
  EXPECT_OK(err);
  EXPECT_EQ(store->Snapshot(), Defaults());
  EXPECT_EQ(store->Revision(), 0u);
  EXPECT_EQ(store->Path(), path.string());
  EXPECT_TRUE(folderNames(path.parent_path()).empty());
  EXPECT_EQ(modeOf(path.parent_path()), 0700u);
}

TEST(Store, UnusableFilesFallBackAndAreCopiedAside) {
  struct Case {
    const char* name;
    std::string content;
    std::string op;
    std::string msg;
    std::string text;
    std::string logged;
  } cases[] = {
      {"not JSON", "this is not json", "config.decode", "settings.json is corrupt",
       "config.decode: settings.json is corrupt: invalid character 'h' in literal true (expecting 'r')",
       "settings corrupted; using defaults"},
      {"wrong type", R"({"version":1,"git":{"diffContext":"3"}})", "config.decode", "settings.json is corrupt",
       "config.decode: settings.json is corrupt: json: cannot unmarshal string into Go struct field "
       "GitSettings.git.diffContext of type int",
       "settings corrupted; using defaults"},
      {"newer version", R"({"version":2,"theme":"dark"})", "config.version", "",
       "config.version: settings version 2 is newer than 1", "settings from a newer version; using defaults"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path path = tmp / "settings.json";
    WriteFile(path, c.content);
    auto handler = std::make_shared<MemoryHandler>();
    auto [store, err] = Store::Open(path.string(), logging::Logger(handler));
    ASSERT_TRUE(err);
    const auto* e = apperr::AsError(err);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Code, "validation");
    EXPECT_EQ(e->Op, c.op);
    EXPECT_EQ(e->Msg, c.msg);
    EXPECT_EQ(err.Text(), c.text);
    EXPECT_EQ(store->Snapshot(), Defaults());
    EXPECT_EQ(ReadFile(path), c.content) << "the original stays in place";
    auto copies = backups(tmp.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(copies[0]), c.content);
    EXPECT_EQ(modeOf(copies[0]), 0600u);
    EXPECT_EQ(copies[0].filename().string().size(), std::string("settings.json.bak.20260101-120000").size());
    EXPECT_EQ(store->Backup(), copies[0].string()) << "the store names the copy it kept";
    EXPECT_EQ(handler->msgs, std::vector<std::string>{c.logged});

    // The next successful update replaces the unusable file.
    auto [cur, uerr] = store->Update([](Settings& s) -> Err {
      s.Theme = "light";
      return nullptr;
    });
    EXPECT_OK(uerr);
    EXPECT_EQ(cur.Theme, "light");
    Settings onDisk = Defaults();
    EXPECT_OK(Decode(ReadFile(path), onDisk));
    EXPECT_EQ(onDisk.Theme, "light");
  }
}

TEST(Store, ReadFailureIsAnIOError) {
  TempDir tmp;
  fs::create_directories(tmp / "settings.json");  // a folder where the file should be
  auto [store, err] = Store::Open((tmp / "settings.json").string());
  EXPECT_EQ(apperr::CodeOf(err), "io");
  EXPECT_EQ(apperr::AsError(err)->Op, "config.read");
  EXPECT_EQ(store->Snapshot(), Defaults());
  EXPECT_EQ(store->Backup(), "") << "nothing was read, so nothing was copied";

  WriteFile(tmp / "file", "x");
  auto [store2, err2] = Store::Open((tmp / "file/settings.json").string());
  EXPECT_EQ(apperr::AsError(err2)->Op, "config.mkdir");
  EXPECT_EQ(store2->Snapshot(), Defaults());
}

TEST(Store, OldVersionIsMigratedAndRewrittenBeforeValidation) {
  TempDir tmp;
  const fs::path path = tmp / "settings.json";
  WriteFile(path, R"({"version":0,"theme":"dark","accent":"pink","mcp":{"port":80}})");
  auto handler = std::make_shared<MemoryHandler>();
  auto [store, err] = Store::Open(path.string(), logging::Logger(handler));
  EXPECT_OK(err);
  Settings mem = store->Snapshot();
  EXPECT_EQ(mem.Theme, "dark");
  EXPECT_EQ(mem.Accent, "system");
  EXPECT_EQ(mem.MCP.Port, 1024);
  EXPECT_EQ(store->Revision(), 0u);

  Settings disk = Defaults();
  EXPECT_OK(Decode(ReadFile(path), disk));
  EXPECT_EQ(disk.Version, 1);
  EXPECT_EQ(disk.Theme, "dark");
  EXPECT_EQ(disk.Accent, "pink") << "the rewrite keeps the values as read";
  EXPECT_EQ(disk.MCP.Port, 80);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(handler->msgs, std::vector<std::string>{"settings migrated"});

  // A file without the key is version 1 and is not rewritten.
  const std::string plain = R"({"theme":"light"})";
  WriteFile(path, plain);
  auto [again, err2] = Store::Open(path.string());
  EXPECT_OK(err2);
  EXPECT_EQ(again->Snapshot().Theme, "light");
  EXPECT_EQ(ReadFile(path), plain);
}

TEST(Store, UpdateValidatesWritesAndPublishes) {
  TempDir tmp;
  const fs::path path = tmp / "settings.json";
  auto [store, err] = Store::Open(path.string());
  ASSERT_OK(err);

  auto [same, nilErr] = store->Update(nullptr);
  EXPECT_EQ(nilErr.Text(), "config.update: nil update");
  EXPECT_EQ(apperr::CodeOf(nilErr), "validation");
  EXPECT_EQ(same, Defaults());

  Err refusal = NewError("no thanks");
  auto [unchanged, editErr] = store->Update([&](Settings& s) -> Err {
    s.Theme = "dark";
    return refusal;
  });
  EXPECT_EQ(editErr, refusal) << "the edit's error comes back as it was";
  EXPECT_EQ(unchanged.Theme, "system");
  EXPECT_EQ(store->Revision(), 0u);
  EXPECT_FALSE(fs::exists(path));

  auto [cur, uerr] = store->Update([](Settings& s) -> Err {
    s.MCP.Port = 80;
    s.Version = 7;
    return nullptr;
  });
  ASSERT_OK(uerr);
  EXPECT_EQ(cur.MCP.Port, 1024);
  EXPECT_EQ(cur.Version, 1);
  EXPECT_EQ(store->Revision(), 1u);
  EXPECT_EQ(store->Snapshot(), cur);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(folderNames(tmp.path()), std::vector<std::string>{"settings.json"}) << "no temporary file remains";
  Settings disk = Defaults();
  EXPECT_OK(Decode(ReadFile(path), disk));
  EXPECT_EQ(disk, cur);

  // Reopening reads back what was written.
  auto [reopened, rerr] = Store::Open(path.string());
  EXPECT_OK(rerr);
  EXPECT_EQ(reopened->Snapshot(), cur);
}

TEST(Store, FailedWriteKeepsTheCurrentRecord) {
  TempDir tmp;
  const fs::path dir = tmp / "cfg";
  auto [store, err] = Store::Open((dir / "settings.json").string());
  ASSERT_OK(err);
  // The folder vanishes and a file takes its name: the write cannot even start.
  fs::remove_all(dir);
  WriteFile(dir, "blocker");
  auto [cur, uerr] = store->Update([](Settings& s) -> Err {
    s.Theme = "dark";
    return nullptr;
  });
  EXPECT_EQ(apperr::CodeOf(uerr), "io");
  EXPECT_EQ(apperr::AsError(uerr)->Op, "config.mkdir");
  EXPECT_EQ(cur, Defaults());
  EXPECT_EQ(store->Snapshot(), Defaults());
  EXPECT_EQ(store->Revision(), 0u);

  // An unencodable value is refused before anything touches the disk.
  fs::remove(dir);
  auto [cur2, eerr] = store->Update([](Settings& s) -> Err {
    s.Git.QueueWidth = std::numeric_limits<float>::infinity();
    return nullptr;
  });
  EXPECT_OK(eerr);  // validation clamps an infinite width
  EXPECT_EQ(cur2.Git.QueueWidth, 720);
  EXPECT_OK(writeAtomic((dir / "other.json").string(), Defaults()));
  Settings nan;
  nan.Git.QueueWidth = std::numeric_limits<float>::quiet_NaN();
  Err werr = writeAtomic((dir / "nan.json").string(), nan);
  EXPECT_EQ(apperr::AsError(werr)->Op, "config.encode");
  EXPECT_FALSE(fs::exists(dir / "nan.json"));
}

TEST(Store, RenameBlockedByTargetIsRetriedOnce) {
  TempDir tmp;
  const fs::path path = tmp / "settings.json";
  // An empty folder in the target's place makes the first rename fail; it can
  // be removed, so the second rename lands.
  fs::create_directories(path);
  EXPECT_OK(writeAtomic(path.string(), Defaults()));
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(folderNames(tmp.path()), std::vector<std::string>{"settings.json"});

  // A folder that cannot be removed: the write fails and no temporary file remains.
  fs::remove(path);
  WriteFile(path / "inside", "x");
  Err err = writeAtomic(path.string(), Defaults());
  EXPECT_EQ(apperr::CodeOf(err), "io");
  EXPECT_EQ(apperr::AsError(err)->Op, "config.rename");
  EXPECT_EQ(folderNames(tmp.path()), std::vector<std::string>{"settings.json"});
}

TEST(Store, ConcurrentUpdatesAreSerialised) {
  TempDir tmp;
  auto [store, err] = Store::Open((tmp / "settings.json").string());
  ASSERT_OK(err);
  constexpr int kPerThread = 10;
  auto worker = [&store = store](std::string id) {
    for (int i = 0; i < kPerThread; ++i) {
      auto [cur, uerr] = store->Update([&](Settings& s) -> Err {
        auto list = s.Git.OpenRepos;
        list.push_back(id + std::to_string(i));
        s.Git.OpenRepos = list;
        return nullptr;
      });
      EXPECT_OK(uerr);
      (void)store->Snapshot();
    }
  };
  std::thread a(worker, "a"), b(worker, "b");
  a.join();
  b.join();
  EXPECT_EQ(store->Revision(), 2u * kPerThread);
  EXPECT_EQ(store->Snapshot().Git.OpenRepos.size(), 2u * kPerThread) << "no update was lost";
}

TEST(Store, ResetRestoresDefaults) {
  TempDir tmp;
  const fs::path path = tmp / "settings.json";
  auto [store, err] = Store::Open(path.string());
  ASSERT_OK(err);
  auto [cur, uerr] = store->Update([](Settings& s) -> Err {
    s.AI.Profiles = {AgentProfile{"p", "P", "agent", {}, "", {}}};
    s.Git.OpenRepos = {"r"};
    s.Theme = "dark";
    return nullptr;
  });
  ASSERT_OK(uerr);
  EXPECT_EQ(cur.AI.ActiveProfile, "p");
  auto [reset, rerr] = store->Reset();
  ASSERT_OK(rerr);
  EXPECT_EQ(reset, Defaults());
  EXPECT_EQ(store->Revision(), 2u);
  auto encoded = Encode(Defaults());
  ASSERT_OK(encoded);
  EXPECT_EQ(ReadFile(path), *encoded);
}

}  // namespace
}  // namespace fq::config
