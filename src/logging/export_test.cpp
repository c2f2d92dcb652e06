/*
 * Runs Export on temporary folders and reads the finished archive back through libzip, comparing
 * entry names, order, contents and compression. The helpers build a full set of options, unpack an
 * archive into plain structs and list a folder, the last to show that no temporary file stays
 * behind. The cases go from an empty logs folder, through mixed and missing ones, to the failures,
 * each of which must carry the op or text of the step that stopped it.
 */
#include "logging/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <regex>

#include "testing/testing.h"

namespace fq::logging {
namespace {

namespace fs = std::filesystem;
using fq::testing::TempDir;
using fq::testing::WriteFile;

struct Entry {
  std::string name;
  std::string data;
  // The ZIP compression method, compared with ZIP_CM_DEFLATE.
  int method;
};

std::vector<Entry> readZip(const std::string& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  EXPECT_NE(za, nullptr) << "zip_open error " << err;
  // The expectation above records a failure but does not stop the function, so a null archive has
  // to be turned away here.
  if (za == nullptr) return {};
  std::vector<Entry> out;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    // st.size is the uncompressed length, so the buffer takes the whole entry in one read.
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    // The name points into memory of the archive; storing it as a std::string copies it before the
    // archive is closed.
    out.push_back({st.name, data, st.comp_method});
  }
  zip_discard(za);
  return out;
}

// Keeps the archive order, so comparing the result checks the order of the entries along with
// their names.
std::vector<std::string> names(const std::vector<Entry>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.name);
  return out;
}

// Hidden names are listed too, so a leftover ".diagnostics-" file would show. The order of a
// directory iterator is unspecified, which is why callers look only at the number of names.
std::vector<std::string> folderNames(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

ExportOptions fullOptions(const TempDir& tmp) {
  ExportOptions o;
  o.LogsDir = (tmp / "logs").string();
  // Two levels that do not exist yet, which makes Export create the folders.
  o.OutputDir = (tmp / "exports" / "logs").string();
  o.SystemRecord["appVersion"] = "0.1.0";
  o.SystemRecord["os"] = "linux";
  // The angle brackets show that the system record is written with HTML escaping.
  o.SystemRecord["paths"]["logs"] = "/x/<logs>";
  // The zero time stands for "not set" and has to be replaced by the time of the export.
  o.SystemRecord["exportedAt"] = "0001-01-01T00:00:00Z";
  o.SettingsDoc = nlohmann::ordered_json{{"version", 1}};
  o.Readme = "Send this file with your report.\n";
  return o;
}

TEST(ExportTest, EmptyLogsFolderGivesTheFixedEntriesAndTheNoLogsNote) {
  TempDir tmp;
  fs::create_directories(tmp / "logs");
  auto path = Export(ctx::Background(), fullOptions(tmp));
  ASSERT_OK(path);
  EXPECT_TRUE(std::regex_match(fs::path(*path).filename().string(), std::regex(R"(diagnostics-\d{8}-\d{6}\.zip)")));
  EXPECT_EQ(fs::path(*path).parent_path(), tmp / "exports" / "logs");
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  // The archive may hold private details, and no one but its owner gets access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(folderNames(tmp / "exports" / "logs").size(), 1u);  // no temporary file left

  auto es = readZip(*path);
  ASSERT_EQ(names(es), (std::vector<std::string>{"system.json", "settings.json", "README.txt", "no-logs.txt"}));
  for (const auto& e : es) EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
  EXPECT_TRUE(std::regex_match(
      es[0].data, std::regex("\\{\n  \"appVersion\": \"0.1.0\",\n  \"os\": \"linux\",\n  \"paths\": \\{\n    \"logs\": "
                             "\"/x/\\\\u003clogs\\\\u003e\"\n  \\},\n  \"exportedAt\": \"\\d{4}-[^\"]+Z\"\n\\}\n")))
      << es[0].data;
  EXPECT_EQ(es[0].data.find("0001-01-01"), std::string::npos);
  EXPECT_EQ(es[1].data, "{\n  \"version\": 1\n}\n");
  EXPECT_EQ(es[2].data, "Send this file with your report.\n");
  EXPECT_EQ(es[3].data, kNoLogsText);
}

TEST(ExportTest, LogFilesFollowInNameOrderAndUnreadableOnesAreLeftOut) {
  TempDir tmp;
  // Created out of order, so the expected order cannot come from the order of creation.
  WriteFile(tmp / "logs" / "app-2.log", "two\n");
  WriteFile(tmp / "logs" / "app-1.log", "one\n");
  WriteFile(tmp / "logs" / "panic.log", "\n=== PANIC at x ===\n");
  WriteFile(tmp / "logs" / "notes.txt", "not a log");
  // Has the right ending but is a folder, so it must not be listed.
  fs::create_directories(tmp / "logs" / "folder.log");
  // The link passes the listing, as links are not followed there, and drops out when opening it
  // fails.
  fs::create_symlink(tmp / "logs" / "missing", tmp / "logs" / "dangling.log");
  ExportOptions o;
  o.LogsDir = (tmp / "logs").string();
  o.OutputDir = tmp.str();
  // A time that is already set must come through unchanged, fraction included.
  o.SystemRecord["exportedAt"] = "2024-05-06T07:08:09.5Z";
  auto path = Export(ctx::Background(), o);
  ASSERT_OK(path);
  auto es = readZip(*path);
  // Without settings and readme their entries are absent, and with three logs added there is no
  // "no-logs.txt".
  ASSERT_EQ(names(es), (std::vector<std::string>{"system.json", "app-1.log", "app-2.log", "panic.log"}));
  EXPECT_EQ(es[0].data, "{\n  \"exportedAt\": \"2024-05-06T07:08:09.5Z\"\n}\n");
  EXPECT_EQ(es[1].data, "one\n");
  EXPECT_EQ(es[3].data, "\n=== PANIC at x ===\n");
}

TEST(ExportTest, MissingLogsFolderCountsAsEmpty) {
  TempDir tmp;
  ExportOptions o;
  o.LogsDir = (tmp / "nowhere").string();
  o.OutputDir = tmp.str();
  auto path = Export(ctx::Background(), o);
  ASSERT_OK(path);
  EXPECT_EQ(names(readZip(*path)), (std::vector<std::string>{"system.json", "no-logs.txt"}));
}

TEST(ExportTest, FailuresLeaveNothingBehind) {
  TempDir tmp;
  WriteFile(tmp / "logs" / "app.log", "x\n");
  WriteFile(tmp / "file", "x");

  auto canceledCtx = ctx::WithCancel(ctx::Background());
  canceledCtx.Cancel();
  auto o = fullOptions(tmp);
  // The cancellation is noticed after the output folder and the temporary file were made, so the
  // empty folder below shows the clean-up at work.
  auto r = Export(canceledCtx, o);
  ASSERT_FALSE(r);
  EXPECT_TRUE(apperr::Is(r.error(), apperr::Kind::Cancelled));
  EXPECT_EQ(apperr::AsError(r.error())->Op, "logs.export");
  // The context's own error must still be found beneath the Cancelled error that wraps it.
  EXPECT_TRUE(ctx::IsCanceled(r.error()));
  EXPECT_TRUE(folderNames(tmp / "exports" / "logs").empty());

  o.OutputDir.clear();
  r = Export(ctx::Background(), o);
  ASSERT_FALSE(r);
  EXPECT_TRUE(apperr::Is(r.error(), apperr::Kind::Validation));
  EXPECT_EQ(r.error().Text(), "logs.export: missing destination directory");

  // "file" is a regular file, so no folder can be created below it.
  o.OutputDir = (tmp / "file" / "out").string();
  r = Export(ctx::Background(), o);
  ASSERT_FALSE(r);
  EXPECT_TRUE(apperr::Is(r.error(), apperr::Kind::IO));
  EXPECT_EQ(apperr::AsError(r.error())->Op, "logs.export.mkdir");

  // A logs path that exists but is no folder cannot be listed.
  o.OutputDir = (tmp / "out").string();
  // Opening a regular file as a folder fails with ENOTDIR, not the ENOENT that counts as an empty
  // folder.
  o.LogsDir = (tmp / "file").string();
  r = Export(ctx::Background(), o);
  ASSERT_FALSE(r);
  EXPECT_EQ(apperr::AsError(r.error())->Op, "logs.export.readdir");
  // Three entries were already queued at that point; none of them may reach the disk.
  EXPECT_TRUE(folderNames(tmp / "out").empty());
}

}  // namespace
}  // namespace fq::logging
