/*
 * Runs the logger end to end against real temporary folders, with a TextWriter standing in for the
 * error stream. Records enter through Default(), PlainPrint and a sliced copy, and are then read
 * back from the log file and the captured text. Setup replaces process-wide state, namely the
 * default logger and the plain channel, so the tests that install a logger close it before they
 * end. The records logged after Close check that the outputs have stopped growing.
 */
#include "logging/setup.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "testing/testing.h"

namespace fq::logging {
namespace {

namespace fs = std::filesystem;
using fq::testing::ReadFile;
using fq::testing::TempDir;

// Keeps everything written in one string and reports the full length as written, so a caller sees
// neither a short write nor a failure.
class TextWriter final : public Writer {
 public:
  Result<size_t> Write(std::string_view b) override {
    text += b;
    return b.size();
  }
  std::string text;
};

// Splits at each newline and leaves out whatever follows the last one, so "a\nb" gives only "a". A
// record missing its line end therefore shows up as a wrong count.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t nl; (nl = s.find('\n', pos)) != std::string::npos; pos = nl + 1) out.push_back(s.substr(pos, nl - pos));
  return out;
}

TEST(SetupTest, LogsToTheFileAndTheErrorStreamAndRedirectsPlainLines) {
  TempDir tmp;
  // Taken before Setup redirects the channel, because the checks after Close compare against it.
  auto before = PlainState();
  auto errs = std::make_shared<TextWriter>();
  auto app = logging::Setup((tmp / "logs").string(), Level::Info, 0, 0, true, errs);
  ASSERT_OK(app);
  auto files = (*app)->Files();
  ASSERT_OK(files);
  ASSERT_EQ(files->size(), 1u);
  // The first file already exists, empty, before any record is logged.
  EXPECT_EQ((*files)[0].Size, 0);

  Default().Info("app ready", {{"pid", 42}});
  // The "\r\n" must not reach the record: the message expected below ends at "hi".
  PlainPrint("library says hi\r\n");
  (*app)->SetLevel(Level::Warn);
  (*app)->Info("dropped");
  Logger copy = **app;
  copy.Warn("settings fell back to defaults", {{"err", NewError("bad json")}});

  std::string path = (*app)->FileWriter()->CurrentPath();
  auto fileLines = lines(ReadFile(path));
  ASSERT_EQ(fileLines.size(), 3u);
  auto first = nlohmann::json::parse(fileLines[0]);
  EXPECT_EQ(first["msg"], "app ready");
  EXPECT_EQ(first["pid"], 42);
  auto plain = nlohmann::ordered_json::parse(fileLines[1]);
  EXPECT_EQ(plain["msg"], "library says hi");
  EXPECT_EQ(plain["level"], "INFO");
  EXPECT_EQ(plain.size(), 4u);  // time, level, source, msg: no attributes
  EXPECT_EQ(nlohmann::json::parse(fileLines[2])["err"], "bad json");

  auto errLines = lines(errs->text);
  ASSERT_EQ(errLines.size(), 3u);
  EXPECT_NE(errLines[0].find(" level=INFO msg=\"app ready\" pid=42"), std::string::npos) << errLines[0];
  // The JSON record carries a source, while the text copy leaves it out.
  EXPECT_EQ(errLines[0].find("source"), std::string::npos);
  EXPECT_NE(errLines[2].find("level=WARN msg=\"settings fell back to defaults\" err=\"bad json\""),
            std::string::npos);

  auto tail = (*app)->Tail(fs::path(path).filename().string(), 2);
  ASSERT_OK(tail);
  EXPECT_EQ(tail->size(), 2u);
  // This path leads back to the very file read above, yet it is refused because it is not a plain
  // name.
  EXPECT_FALSE((*app)->Tail("../logs/" + fs::path(path).filename().string(), 2));

  ASSERT_OK((*app)->Close());
  // After Close nothing reaches the file, and the plain channel is back.
  copy.Error("late");
  Default().Error("late too");
  EXPECT_EQ(lines(ReadFile(path)).size(), 3u);
  EXPECT_EQ((*app)->FileWriter()->CurrentPath(), "");
  EXPECT_EQ(PlainState().out, before.out);
  EXPECT_EQ(PlainState().flags, before.flags);
  // A second Close succeeds as well.
  ASSERT_OK((*app)->Close());
}

TEST(SetupTest, WithoutTheCopyOnlyTheFileIsWritten) {
  TempDir tmp;
  auto app = logging::Setup(tmp.str(), Level::Debug, 0, 0, false);
  ASSERT_OK(app);
  (*app)->Debug("quiet", {{"n", 1}});
  EXPECT_EQ(lines(ReadFile((*app)->FileWriter()->CurrentPath())).size(), 1u);
  ASSERT_OK((*app)->Close());
}

// A folder that takes no files still gives a logger: every record on the
// error stream, the fault kept for the window, the folder still listed.
TEST(SetupTest, WithoutFilesEveryRecordGoesToTheErrorStream) {
  TempDir tmp;
  // Gives Files something to list, since this logger creates no file of its own.
  fq::testing::WriteFile((tmp / "app-20010101-000000.000.log").string(), "{\"msg\":\"old\"}\n");
  auto errs = std::make_shared<TextWriter>();
  auto app = SetupWithoutFiles(tmp.str(), Level::Info, NewError("open: read-only file system"), errs);
  EXPECT_EQ(app->FileFault().Text(), "open: read-only file system");
  EXPECT_EQ(app->FileWriter(), nullptr);
  EXPECT_EQ(app->Dir(), tmp.str());
  Default().Info("app ready");
  PlainPrint("library says hi\n");
  app->Debug("below the level");
  // There is no writer to take the limits, so this must pass without effect.
  app->SetLimits(1, 1);
  auto errLines = lines(errs->text);
  ASSERT_EQ(errLines.size(), 2u) << errs->text;
  EXPECT_NE(errLines[0].find("msg=\"app ready\""), std::string::npos) << errLines[0];
  EXPECT_NE(errLines[1].find("msg=\"library says hi\""), std::string::npos) << errLines[1];
  auto files = app->Files();
  ASSERT_OK(files);
  EXPECT_EQ(files->size(), 1u);
  ASSERT_OK(app->Close());
  Default().Error("late");
  EXPECT_EQ(lines(errs->text).size(), 2u);
}

TEST(SetupTest, ParseLevelMapsSettingNames) {
  EXPECT_EQ(ParseLevel("debug"), Level::Debug);
  EXPECT_EQ(ParseLevel("info"), Level::Info);
  EXPECT_EQ(ParseLevel("warn"), Level::Warn);
  EXPECT_EQ(ParseLevel("error"), Level::Error);
  // Matching is case-sensitive, so "WARN" falls to the INFO default.
  EXPECT_EQ(ParseLevel("WARN"), Level::Info);
  EXPECT_EQ(ParseLevel(""), Level::Info);
}

}  // namespace
}  // namespace fq::logging
