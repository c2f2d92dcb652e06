// Tests of the diff viewer's whole-file bodies: the labels and the patch text,
// the submodule commands, the image request with its two guards and decoding
// bounds, the markdown preview's switch, load and image loader, and what the
// bodies draw headless.
#include "views/diff/diff_media.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <atomic>

#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"
#include "views/ui/widgets.h"

namespace fq::views::diff_media_test {
namespace {

using testing::FindProbe;
using testing::TestHost;

// [SECTION] Fixtures

std::string encodeWith(int (*write)(stbi_write_func*, void*, int, int, int, const void*), int w, int h) {
  // Three bytes a pixel, filled with a pattern that wraps at 256: byte 36 is 252 and byte 37 is 3.
  // The cast comes first so that the product is computed as size_t.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
  std::string out;
  // stb hands over the encoded data in one or more pieces, so the callback appends to the string
  // behind its context pointer instead of assigning.
  write([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &out, w, h, 3, px.data());
  return out;
}

std::string pngBytes(int w, int h) {
  // The PNG writer also wants the length of a row in bytes, w * n for rows without padding, so a
  // lambda without captures brings it to the signature that encodeWith takes.
  return encodeWith([](stbi_write_func* f, void* c, int w, int h, int n, const void* d) {
    return stbi_write_png_to_func(f, c, w, h, n, d, w * n);
  }, w, h);
}
std::string jpegBytes(int w, int h) {
  return encodeWith([](stbi_write_func* f, void* c, int w, int h, int n, const void* d) {
    // The JPEG writer's extra argument is the quality, from 1 to 100. JPEG is lossy, so the tests
    // compare the size of the decoded picture and not its pixels.
    return stbi_write_jpg_to_func(f, c, w, h, n, d, 80);
  }, w, h);
}
std::string bmpBytes(int w, int h) { return encodeWith(stbi_write_bmp_to_func, w, h); }
// Taking ints lets a list mix characters with values above 127 without a narrowing error. Bytes
// are appended one by one, so zeros inside the data do not end the string.
std::string fromBytes(std::initializer_list<int> b) {
  std::string out;
  for (int v : b) out += static_cast<char>(v);
  return out;
}
// A 1 by 1 GIF: header, screen with a two-colour table, one image block.
const std::string kGIF = fromBytes({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0, 0, 0, 0, 0, ',', 0,
                                    0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';'});
// A lossless 1 by 1 WebP, a format the decoder does not read.
const std::string kWebP = fromBytes({'R', 'I', 'F', 'F', 0x1a, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0x0d, 0,
                                     0, 0, 0x2f, 0, 0, 0, 0x10, 0x07, 0x10, 0x11, 0x11, 0x88, 0x88, 0xfe, 0x07, 0});
const std::string kSVG = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";

// A valid PNG whose header declares `w` by `h`.
std::string pngDeclaring(uint32_t w, uint32_t h) {
  std::string png = pngBytes(2, 2);
  // Writes a big-endian 32-bit number, the byte order of PNG: 16385 becomes 00 00 40 01. The width
  // sits at byte 16, after the 8-byte signature and the 8 bytes of chunk length and type, and the
  // height follows at 20.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  put(16, w);
  put(20, h);
  return png;
}

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Answers both service interfaces from fields that a test sets beforehand, and a set error wins
// over the prepared content. Submodule and commit calls share one list, so a test can check their
// order across methods. Image requests are kept whole in a list of their own.
class FakeGit : public ports::ChangesAPI, public ports::RepoToolsAPI {
 public:
  Result<model::ImageDiff> ImageDiff(const ctx::Context&, const model::DiffRequest& req) override {
    requests.push_back(req);
    if (imageErr) return imageErr;
    return image;
  }
  Err UpdateSubmodules(const ctx::Context&, const std::string& repoID, const std::string& path) override {
    // The brackets make an empty path visible: a request for the whole repository is recorded as
    // "update repo-1 []".
    calls.push_back("update " + repoID + " [" + path + "]");
    return updateErr;
  }
  Err UpdateSubmodulesRemote(const ctx::Context&, const std::string& repoID, const std::string& path,
                             bool merge) override {
    calls.push_back("remote " + repoID + " [" + path + "] merge=" + (merge ? "1" : "0"));
    return updateErr;
  }
  Result<std::vector<model::Submodule>> Submodules(const ctx::Context&, const std::string& repoID) override {
    calls.push_back("list " + repoID);
    return std::vector<model::Submodule>{};
  }
  Result<model::CommitFilePreview> CommitFilePreview(const ctx::Context&, const std::string&, const std::string& rev,
                                                     const std::string& path) override {
    calls.push_back("show " + rev + ":" + path);
    if (headErr) return headErr;
    return head;
  }
  // Leaves no entry in calls, so a status read would not disturb the tests that compare that list
  // exactly.
  Result<model::Worktree> Status(const ctx::Context&, const std::string&) override { return model::Worktree{}; }

  model::ImageDiff image;
  Err imageErr, updateErr, headErr;
  model::CommitFilePreview head;
  std::vector<model::DiffRequest> requests;
  std::vector<std::string> calls;
};

// Serves previews from a map and counts the reads of each path. The count goes up before the
// lookup, so a read of a missing file is counted as well.
class FakeFiles : public ports::FilesAPI {
 public:
  Result<model::FilePreview> RepoPreview(const ctx::Context&, const std::string&, const std::string& path,
                                         int) override {
    ++reads[path];
    auto it = files.find(path);
    if (it == files.end()) return apperr::New(notFoundCode, "files.repo-preview", "missing");
    return it->second;
  }
  std::map<std::string, model::FilePreview> files;
  std::map<std::string, int> reads;
  // The kind of error given for a missing file. A test changes it to show that the fallback to
  // HEAD depends on the kind and not on the mere failure.
  apperr::Kind notFoundCode = apperr::Kind::NotFound;
};

class FakeTextures : public TestHost, public TextureHost {
 public:
  // Handles start at 101 and are not reused, so none of them is 0, the value that stands for no
  // texture, and a destroyed handle can be told from a later one.
  uintptr_t CreateTexture(int, int, const uint8_t*) override {
    ++made;
    return ++next;
  }
  void DestroyTexture(uintptr_t t) override { destroyed.push_back(t); }
  int made = 0;
  uintptr_t next = 100;
  std::vector<uintptr_t> destroyed;
};

// An application window over the fakes, with repository repo-1 already shown. Background work
// waits in host->tasks until a test finishes it, which lets the tests look at the state between a
// request and its answer.
struct Window : testing::Windowed<testing::AppBench<FakeGit, FakeTextures>> {
  std::shared_ptr<FakeFiles> files;
  std::atomic<uint64_t> diffSeq{7};
  // Delegates so that one FakeFiles object goes both into the services and into the member that
  // the tests fill.
  Window() : Window(std::make_shared<FakeFiles>()) {}
  // The base is constructed before the member files, so the services are built from the parameter
  // f and not from the member.
  explicit Window(std::shared_ptr<FakeFiles> f) : Windowed(1200, 800, Clocks::Real, filesOnly(f)), files(f) {
    app->shown().gitRepo.ID = "repo-1";
    app->shown().gitRepo.Root = "/work/repo";
    // Whatever starting the application queued is dropped here, so the tests can count tasks from
    // zero.
    host->tasks.clear();
  }
  static ports::Services filesOnly(std::shared_ptr<FakeFiles> f) {
    ports::Services s;
    s.Files = std::move(f);
    return s;
  }
  // The number is read when the reader is called, not when it is made, so a later change of
  // diffSeq reaches requests already under way. The reader points at this Window and must not
  // outlive it.
  std::function<uint64_t()> seqReader() {
    return [this] { return diffSeq.load(); };
  }
  // Finishes the oldest task until the queue is empty, including tasks queued by completions, such
  // as the list read that follows a submodule update.
  void drain() {
    while (!host->tasks.empty()) host->Finish(0);
  }
  // A few frames of one body inside a window of its own.
  void Draw(const std::function<void()>& body) {
    // The body runs twice, so anything it does on a draw happens twice. The probe is emptied at
    // the start of each frame and afterwards describes only the second one.
    for (int i = 0; i < 2; ++i)
      gui.Frame([&] {
        app->probe.clear();
        beginWidgetFrame(app->theme, &app->probe, 0);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 800));
        ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
      });
  }
  // The binary mark matters as much as the name: a diff with an image's name but without the mark
  // requests no image.
  model::Diff imageDiff(const std::string& path = "art/logo.png") {
    model::Diff d;
    d.Path = path;
    d.Binary = true;
    return d;
  }
};

// [SECTION] Labels and the patch text

TEST(DiffMediaRules, RenameAndSubmoduleLabels) {
  testing::LoadCatalogue();
  struct Case {
    std::string oldPath, path, newPath, want;
  };
  // In the second case Path is blank and NewPath supplies the new name. Names are trimmed first,
  // so an old name of two spaces counts as missing, and a missing or unchanged old name gives no
  // label.
  for (const Case& k : std::vector<Case>{{"old.txt", "new.txt", "", "old.txt → new.txt"},
                                         {" old.txt ", "", "moved/new.txt", "old.txt → moved/new.txt"},
                                         {"", "new.txt", "", ""},
                                         {"same.txt", "same.txt", "", ""},
                                         {"  ", "x", "", ""}}) {
    model::Diff d;
    d.OldPath = k.oldPath, d.Path = k.path, d.NewPath = k.newPath;
    EXPECT_EQ(diffRenameLabel(d), k.want) << k.oldPath << "|" << k.path;
  }
  struct OID {
    std::string oldID, newID, want;
  };
  // Ids are trimmed and cut to 12 characters. A dash stands for the missing side of an added or
  // removed submodule, and the label is empty only when both sides are blank.
  for (const OID& k : std::vector<OID>{
           {"0123456789abcdef0123", "fedcba9876543210fedc", "0123456789ab → fedcba987654"},
           {"", "fedcba9876543210fedc", "\u2014 → fedcba987654"},
           {" abc ", "", "abc → \u2014"},
           {"", "  ", ""}}) {
    model::Diff d;
    d.OldOID = k.oldID, d.NewOID = k.newID;
    EXPECT_EQ(submoduleOIDLabel(d), k.want) << k.oldID << "|" << k.newID;
  }
}

TEST(DiffMediaRules, UnifiedPatchText) {
  // The header carries spaces at both ends that the expected text lacks, which shows it is
  // trimmed. Each line is written as its kind character followed by its text.
  model::Hunk h{"  @@ -1,2 +1,2 @@ fn()  ", 1, 2, 1, 2,
                {{.Kind = ' ', .Text = "keep", .OldNo = 1, .NewNo = 1},
                 {.Kind = '-', .Text = "old", .OldNo = 2},
                 {.Kind = '+', .Text = "new", .NewNo = 2}}};
  model::Diff modified;
  modified.Path = "src/a.c";
  modified.Hunks = {h};
  EXPECT_EQ(formatUnifiedDiff(modified),
            "--- a/src/a.c\n+++ b/src/a.c\n@@ -1,2 +1,2 @@ fn()\n keep\n-old\n+new\n");

  model::Diff added;
  added.Path = "n.txt";
  added.NewFile = true;
  // With an empty header the line is built from the hunk's own numbers. They are not recounted:
  // the hunk holds two lines and the header still says +1,1. A kind of 0 is written as a space,
  // like a context line.
  added.Hunks = {{"", 0, 0, 1, 1, {{.Kind = '+', .Text = "hello", .NewNo = 1}, {.Kind = 0, .Text = "unset kind"}}}};
  EXPECT_EQ(formatUnifiedDiff(added), "--- /dev/null\n+++ b/n.txt\n@@ -0,0 +1,1 @@\n+hello\n unset kind\n");

  model::Diff deleted;
  deleted.Path = "gone.txt";
  // A header that is present is kept in its short form and not rebuilt as "@@ -1,1 +0,0 @@".
  deleted.Hunks = {{"@@ -1 +0,0 @@", 1, 1, 0, 0, {{.Kind = '-', .Text = "bye", .OldNo = 1}}}};
  EXPECT_EQ(formatUnifiedDiff(deleted), "--- a/gone.txt\n+++ b/gone.txt\n@@ -1 +0,0 @@\n-bye\n");

  // A rename without changed lines still gives the two headings, with the old name on the first,
  // and spaces in names are not quoted.
  model::Diff renamed;
  renamed.Path = "b name.txt";
  renamed.OldPath = "a name.txt";
  EXPECT_EQ(formatUnifiedDiff(renamed), "--- a/a name.txt\n+++ b/b name.txt\n");
}

TEST(DiffMediaRules, UpdateCommandQuotesPathsForTheShell) {
  struct Case {
    std::string path, want;
  };
  // Names of plain characters stay bare; others go in single quotes, where the shell expands
  // nothing. A quote inside the name closes the string, adds an escaped quote and opens it again,
  // so it's becomes 'it'\''s'. The -- before the path keeps git from reading a leading dash as an
  // option.
  for (const Case& k : std::vector<Case>{
           {"libs/core-1.2_x", "git submodule update --init -- libs/core-1.2_x"},
           {"my libs/core", "git submodule update --init -- 'my libs/core'"},
           {"x$(touch pwned)", "git submodule update --init -- 'x$(touch pwned)'"},
           {"a;rm -rf ~", "git submodule update --init -- 'a;rm -rf ~'"},
           {"it's", "git submodule update --init -- 'it'\\''s'"},
           {"`id`", "git submodule update --init -- '`id`'"}}) {
    EXPECT_EQ(submoduleUpdateCommand(k.path), k.want) << k.path;
  }
}

TEST(DiffMediaRules, ImageAndMarkdownPaths) {
  struct Case {
    std::string path;
    bool image, markdown;
  };
  // Only the extension of the last path segment counts, in any letter case and with either slash,
  // so archive.png/readme is no image. webp and svg count as images by name although the decoder
  // refuses them; their requests end as failures.
  for (const Case& k : std::vector<Case>{{"a/photo.PNG", true, false},
                                         {"x.Jpeg", true, false},
                                         {"icons\\x.svg", true, false},
                                         {"anim.gif", true, false},
                                         {"pic.webp", true, false},
                                         {"archive.png/readme", false, false},
                                         {"Makefile", false, false},
                                         {"docs.v2/README", false, false},
                                         {"doc.pdf", false, false},
                                         {"notes.MD", false, true},
                                         {"guide.markdown", false, true},
                                         {"md/file", false, false}}) {
    EXPECT_EQ(isImagePath(k.path), k.image) << k.path;
    EXPECT_EQ(isMarkdownPath(k.path), k.markdown) << k.path;
  }
  // The opacity is a percentage turned into a factor and held between 0.05 and 1: 55 gives 0.55, 0
  // and -20 give 0.05, and 400 gives 1.
  EXPECT_FLOAT_EQ(imageOverlayFactor(55), 0.55f);
  EXPECT_FLOAT_EQ(imageOverlayFactor(0), 0.05f);
  EXPECT_FLOAT_EQ(imageOverlayFactor(-20), 0.05f);
  EXPECT_FLOAT_EQ(imageOverlayFactor(400), 1.f);
}

TEST(DiffMediaRules, MarkdownImageReferences) {
  struct Case {
    std::string base, ref;
    std::optional<std::string> want;
  };
  // References start at the markdown file's folder. From docs/guide.md one ".." reaches the root
  // and a second would leave it, which gives no path at all, not a shortened one. Backslashes
  // count as separators, so they cannot hide such a climb, and addresses, drive letters and
  // absolute paths are refused.
  for (const Case& k : std::vector<Case>{{"docs/guide.md", "img/a.png", "docs/img/a.png"},
                                         {"docs/guide.md", " ./a.png ", "docs/a.png"},
                                         {"docs/guide.md", "../logo.png", "logo.png"},
                                         {"README.md", "art/x.png", "art/x.png"},
                                         {"docs/guide.md", "../../a.png", std::nullopt},
                                         {"README.md", "../secret.png", std::nullopt},
                                         {"docs/guide.md", "img/../../..", std::nullopt},
                                         {"README.md", "https://example.com/a.png", std::nullopt},
                                         {"README.md", "C:/a.png", std::nullopt},
                                         {"README.md", "/etc/passwd", std::nullopt},
                                         {"README.md", "\\\\server\\share\\a.png", std::nullopt},
                                         {"docs/guide.md", "img\\a.png", "docs/img/a.png"},
                                         {"docs/guide.md", "..\\..\\a.png", std::nullopt},
                                         {"README.md", "   ", std::nullopt}}) {
    EXPECT_EQ(markdownImagePath(k.base, k.ref), k.want) << k.base << " " << k.ref;
  }
  // A zero byte separates the two parts. The length is given because a plain literal would end at
  // that byte: 4 + 1 + 5 makes 10.
  EXPECT_EQ(markdownImageKey("a.md", "b.png"), std::string("a.md\0b.png", 10));
  // Just web and mail addresses open, whatever the case of the scheme. A local path or a script
  // address in a document therefore starts nothing.
  for (auto [href, ok] : std::vector<std::pair<std::string, bool>>{{"https://x.org", true},
                                                                   {"HTTP://x.org", true},
                                                                   {"mailto:a@b.c", true},
                                                                   {"file:///etc/passwd", false},
                                                                   {"javascript:alert(1)", false},
                                                                   {"./run.sh", false},
                                                                   {"/usr/bin/xterm", false}})
    EXPECT_EQ(openableMarkdownLink(href), ok) << href;
}

TEST(DiffMediaRules, PreviewFromCommit) {
  model::CommitFilePreview rec{"ignored", "one\r\ntwo\r\n", 10, true, true};
  model::FilePreview p = filePreviewFromCommit(rec, "README.md", 0);
  EXPECT_EQ(p.Path, "README.md");
  // The carriage returns are gone from the lines, and the break at the end leaves an empty third
  // line.
  EXPECT_EQ(p.Lines, (std::vector<std::string>{"one", "two", ""}));
  EXPECT_TRUE(p.CRLF);
  EXPECT_TRUE(p.Truncated);
  EXPECT_FALSE(p.Binary);
  EXPECT_EQ(p.Size, 10);
  EXPECT_EQ(p.StartLine, 1);
  EXPECT_EQ(filePreviewFromCommit(rec, "a", 1).StartLine, 1);
  model::FilePreview past = filePreviewFromCommit({"", "a\nb\nc", 5, false, false}, "a", 9);
  EXPECT_EQ(past.StartLine, 3);
  EXPECT_EQ(past.Lines, std::vector<std::string>{"c"});
  EXPECT_FALSE(past.CRLF);
  EXPECT_EQ(filePreviewFromCommit({}, "e", 0).Lines, std::vector<std::string>{""});
}

// [SECTION] Decoding and textures

TEST(DiffMediaImages, DecodesWithinBounds) {
  struct Case {
    std::string name, bytes;
    int w;  // 0: not decoded
  };
  // The last two cases pass one limit and break the other: 16385 by 1 is a tiny area with one side
  // a pixel too long, while 8000 by 7000 has allowed sides but 56 million pixels.
  for (const Case& k : std::vector<Case>{{"png", pngBytes(3, 2), 3},
                                         {"jpeg", jpegBytes(8, 4), 8},
                                         {"bmp", bmpBytes(5, 5), 5},
                                         {"gif", kGIF, 1},
                                         {"webp", kWebP, 0},
                                         {"svg", kSVG, 0},
                                         {"truncated png", pngBytes(3, 2).substr(0, 30), 0},
                                         {"empty", "", 0},
                                         {"side over 16384", pngDeclaring(16385, 1), 0},
                                         {"over 50 megapixels", pngDeclaring(8000, 7000), 0}}) {
    ImageRef img = decodeImage(k.bytes);
    if (k.w == 0) {
      EXPECT_FALSE(img) << k.name;
      continue;
    }
    ASSERT_TRUE(img) << k.name;
    EXPECT_EQ(img->W, k.w) << k.name;
    // Decoded pixels have four channels even though the fixtures were encoded with three: the 3 by
    // 2 PNG gives 24 bytes.
    EXPECT_EQ(img->RGBA.size(), static_cast<size_t>(img->W) * img->H * 4) << k.name;
  }
}

TEST(DiffMediaImages, TexturesGoWithTheirImages) {
  FakeTextures host;
  TextureSet set;
  ImageRef a = decodeImage(pngBytes(2, 2)), b = decodeImage(pngBytes(4, 4));
  const uintptr_t ta = set.get(&host, a);
  EXPECT_EQ(set.get(&host, a), ta) << "made once";
  set.get(&host, b);
  EXPECT_EQ(host.made, 2);
  // This drops the last reference outside the set. The texture can go only because the set does
  // not keep its image alive, so a strong reference there would make collect release nothing.
  a.reset();
  set.collect(&host);
  EXPECT_EQ(host.destroyed, std::vector<uintptr_t>{ta});
  EXPECT_EQ(set.size(), 1u);
  // b already has a texture in the set, yet without a host the answer is 0.
  EXPECT_EQ(set.get(nullptr, b), 0u) << "no texture without a host";
}

// [SECTION] The image request

TEST(DiffMediaImages, LoadStoresBothSidesAndKeepsBytes) {
  Window w;
  w.git->image = {"art/logo.png", bytesOf(pngBytes(4, 2)), bytesOf(pngBytes(2, 4)), false, false, false};
  // The 7 passed here equals the starting value of diffSeq, so the answer counts as current when
  // it arrives.
  w.app->diffView.onGitDiffLoaded(w.imageDiff(), "repo-1", true, 7, w.seqReader());
  ASSERT_EQ(w.host->tasks.size(), 1u);
  EXPECT_EQ(w.host->tasks[0]->name, "git.image-diff");
  // The task is queued but not finished, so the loading flag can be seen before drain clears it.
  EXPECT_TRUE(w.app->diffView.media.gitImageLoading);
  w.drain();
  ASSERT_EQ(w.git->requests.size(), 1u);
  EXPECT_EQ(w.git->requests[0].RepoID, "repo-1");
  EXPECT_EQ(w.git->requests[0].Path, "art/logo.png");
  EXPECT_TRUE(w.git->requests[0].Staged);
  EXPECT_EQ(w.git->requests[0].Context, 0);
  const DiffMedia& m = w.app->diffView.media;
  EXPECT_FALSE(m.gitImageLoading);
  ASSERT_TRUE(m.gitImageOld && m.gitImageNew);
  // The sides differ in shape, 4 by 2 before and 2 by 4 after, so swapping them would show here.
  EXPECT_EQ(m.gitImageOld->W, 4);
  EXPECT_EQ(m.gitImageNewData, w.git->image.New);
  EXPECT_FALSE(m.gitImageFailed);
}

TEST(DiffMediaImages, OutcomesOfTheRequest) {
  struct Case {
    std::string name;
    model::ImageDiff answer;
    Err err;
    bool failed, tooLarge, oldShown, newShown;
  };
  const auto png = bytesOf(pngBytes(2, 2));
  // A request has failed only if no side can be shown: one decodable side is enough, and a side
  // absent from an added or deleted file is no error. Too large is a state of its own, and both
  // images stay unset even though these two would decode.
  for (const Case& k : std::vector<Case>{
           {"added", {"a.png", {}, png, true, false, false}, nullptr, false, false, false, true},
           {"deleted", {"a.png", png, {}, false, true, false}, nullptr, false, false, true, false},
           {"one side broken", {"a.png", bytesOf("junk"), png, false, false, false}, nullptr, false, false, false, true},
           {"webp on both sides", {"a.png", bytesOf(kWebP), bytesOf(kWebP), false, false, false}, nullptr, true, false,
            false, false},
           {"too large", {"a.png", png, png, false, false, true}, nullptr, false, true, false, false},
           {"service failed", {}, apperr::New(apperr::Kind::NotFound, "git.image-diff", "closed"), true, false, false, false}}) {
    Window w;
    // Cleared first so that a message from starting the window cannot pass for one raised by the
    // request.
    w.app->errorMsg.clear();
    w.git->image = k.answer;
    w.git->imageErr = k.err;
    w.app->diffView.loadGitImageDiff("repo-1", "a.png", false, 7, w.seqReader());
    w.drain();
    const DiffMedia& m = w.app->diffView.media;
    EXPECT_EQ(m.gitImageFailed, k.failed) << k.name;
    EXPECT_EQ(m.gitImageTooLarge, k.tooLarge) << k.name;
    EXPECT_EQ(static_cast<bool>(m.gitImageOld), k.oldShown) << k.name;
    EXPECT_EQ(static_cast<bool>(m.gitImageNew), k.newShown) << k.name;
    EXPECT_TRUE(w.app->errorMsg.empty()) << k.name << ": an image failure is never a banner";
  }
}

TEST(DiffMediaImages, LateAnswersAreDropped) {
  Window w;
  w.git->image = {"a.png", bytesOf(pngBytes(2, 2)), bytesOf(pngBytes(2, 2)), false, false, false};
  // A newer image request makes the first void.
  w.app->diffView.loadGitImageDiff("repo-1", "a.png", false, 7, w.seqReader());
  w.app->diffView.loadGitImageDiff("repo-1", "b.png", false, 7, w.seqReader());
  // Finishing a task takes it off the queue, so index 0 is the request for a.png here and the one
  // for b.png at the next call. The first answer must leave the loading flag set, since the second
  // is still due.
  w.host->Finish(0);
  EXPECT_TRUE(w.app->diffView.media.gitImageLoading);
  EXPECT_FALSE(w.app->diffView.media.gitImageNew);
  w.host->Finish(0);
  EXPECT_TRUE(w.app->diffView.media.gitImageNew);

  // A newer diff load (another change selected) does too.
  w.app->diffView.loadGitImageDiff("repo-1", "a.png", false, 7, w.seqReader());
  w.app->diffView.media.ResetImages();
  // The request carries 7 and the reader now says 8, so its answer is dropped without an image and
  // without a failure.
  w.diffSeq = 8;
  w.drain();
  EXPECT_FALSE(w.app->diffView.media.gitImageNew);
  EXPECT_FALSE(w.app->diffView.media.gitImageFailed);
}

TEST(DiffMediaImages, NonImagesMakeNoRequest) {
  Window w;
  // Each of these diffs is marked binary, so the path alone decides. The last one has an image
  // extension in a folder name, which does not count.
  for (const std::string path : {"doc.pdf", "bundle.tar.gz", "LOGO", "img.png/data.bin"}) {
    w.app->diffView.onGitDiffLoaded(w.imageDiff(path), "repo-1", false, 7, w.seqReader());
    EXPECT_TRUE(w.host->tasks.empty()) << path;
  }
  model::Diff text;
  text.Path = "a.png";  // a text diff of an image name: not binary
  w.app->diffView.onGitDiffLoaded(text, "repo-1", false, 7, w.seqReader());
  EXPECT_TRUE(w.host->tasks.empty());
}

TEST(DiffMediaImages, BodyStates) {
  Window w;
  w.Draw([&] { w.app->diffView.diffBinaryBody("doc.pdf"); });
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchBinary")));
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchOpenExternal")));

  // The flag is set by hand, since this part checks the drawing and not the request that would set
  // it.
  w.app->diffView.media.gitImageTooLarge = true;
  w.Draw([&] { w.app->diffView.diffBinaryBody("big.png"); });
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchImageTooLarge")));

  w.git->image = {"a.png", {}, bytesOf(pngBytes(6, 3)), true, false, false};
  w.app->diffView.loadGitImageDiff("repo-1", "a.png", false, 7, w.seqReader());
  w.drain();
  w.Draw([&] { w.app->diffView.diffBinaryBody("a.png"); });
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchImageBefore")));
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchImageMissing"))) << "a new image has no before side";
  EXPECT_TRUE(FindProbe(*w.app, "After image 6x3"));
  EXPECT_FALSE(FindProbe(*w.app, msg::T("workbenchImageOnionOpacity")));
  // The image was drawn in two frames but uploaded once, so the texture is reused between draws.
  EXPECT_EQ(w.host->made, 1);

  w.app->diffView.media.gitImageOnion = true;
  w.Draw([&] { w.app->diffView.diffBinaryBody("a.png"); });
  EXPECT_EQ(w.app->diffView.media.gitImageOpacity, 55) << "the overlay starts at 55";
  EXPECT_TRUE(FindProbe(*w.app, "overlay 55"));
  ASSERT_TRUE(FindProbe(*w.app, msg::T("workbenchCopyImage")));
  // The copy starts from the file's own bytes kept by the load, not from the decoded pixels.
  w.app->copyImageToClipboard(w.app->diffView.media.gitImageNewData);
  ASSERT_EQ(w.host->images.size(), 1u);

  // A new diff load drops the images; the next draw releases their texture.
  w.app->diffView.onGitDiffLoaded(w.imageDiff("doc.pdf"), "repo-1", false, 8, w.seqReader());
  w.Draw([&] { w.app->diffView.diffBinaryBody("doc.pdf"); });
  EXPECT_EQ(w.host->destroyed.size(), 1u);
}

// [SECTION] Submodules and copy

TEST(DiffMediaSubmodules, UpdateCommands) {
  Window w;
  // The panel is closed, so the update does not mark it busy, and no list is read afterwards. Both
  // change once submodulesOpen is set below.
  w.app->submodules.updateSubmodule("libs/core");
  EXPECT_FALSE(w.app->submodules.submodulesBusy) << "busy belongs to the panel";
  ASSERT_EQ(w.host->tasks.size(), 1u);
  EXPECT_EQ(w.host->tasks[0]->name, "git.submodule.update");
  w.drain();
  w.app->submodules.submodulesOpen = true;
  w.app->submodules.gitSubmoduleRemoteMerge = true;
  // An empty path asks for all submodules. The merge choice is taken when the request is made, so
  // changing it before drain does not alter the recorded merge=1.
  w.app->submodules.updateSubmoduleRemote("");
  EXPECT_TRUE(w.app->submodules.submodulesBusy);
  w.app->submodules.updateSubmodules();
  EXPECT_EQ(w.host->tasks.size(), 1u) << "refused while busy";
  w.app->submodules.gitSubmoduleRemoteMerge = false;  // the value at the request counts
  w.drain();
  EXPECT_FALSE(w.app->submodules.submodulesBusy);
  // The open panel's list is read again after its update, not after the first.
  EXPECT_EQ(w.git->calls,
            (std::vector<std::string>{"update repo-1 [libs/core]", "remote repo-1 [] merge=1", "list repo-1"}));
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchSubmodulesRemoteDone"));

  w.app->submodules.updateSubmodules();
  w.drain();
  // Three calls are recorded already, so only the last two belong to this update. That it ran at
  // all shows the busy flag was released.
  EXPECT_EQ(std::vector<std::string>(w.git->calls.end() - 2, w.git->calls.end()),
            (std::vector<std::string>{"update repo-1 []", "list repo-1"}));
}

TEST(DiffMediaSubmodules, FailuresAndSwitchedRepositories) {
  Window w;
  w.git->updateErr = apperr::New(apperr::Kind::Git, "git.submodule.update", "fatal: no url");
  w.app->toastMsg.clear();
  w.app->submodules.updateSubmodule("libs/core");
  w.drain();
  EXPECT_FALSE(w.app->errorMsg.empty());
  EXPECT_TRUE(w.app->toastMsg.empty());

  Window v;
  v.app->submodules.submodulesOpen = true;
  v.app->submodules.updateSubmodule("libs/core");
  // The repository changes while the update is still queued. Its completion then belongs to repo-1
  // and leaves the window alone: no toast, and the busy flag stays as it was.
  v.app->shown().gitRepo.ID = "repo-2";
  v.drain();
  EXPECT_TRUE(v.app->submodules.submodulesBusy) << "a switched-away result leaves no trace";
  EXPECT_TRUE(v.app->toastMsg.empty());

  Window u;
  // While a repository is being opened the request is refused before any task is queued.
  u.app->shown().gitOpening = true;
  u.app->submodules.updateSubmodule("x");
  EXPECT_TRUE(u.host->tasks.empty());
}

TEST(DiffMediaSubmodules, BodyOpenAndCopy) {
  Window w;
  model::Diff d;
  d.Path = "libs/my core";
  d.Submodule = true;
  d.OldOID = "1111111111111111";
  d.NewOID = "2222222222222222";
  w.Draw([&] { w.app->diffView.diffSubmoduleBody(d, "libs/my core"); });
  EXPECT_TRUE(FindProbe(*w.app, "111111111111 → 222222222222"));
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchSubmoduleHint")));
  for (const char* key : {"workbenchSubmoduleUpdate", "workbenchOpenSubmodule", "workbenchSubmoduleCopyUpdate",
                          "workbenchReveal"})
    EXPECT_TRUE(FindProbe(*w.app, msg::T(key))) << key;

  // The path is trimmed and joined to the root of the shown repository. Its inner space belongs to
  // the name and stays.
  w.app->submodules.openSubmodule(" libs/my core ");
  EXPECT_EQ(w.app->shown().gitRepo.Root, "/work/repo/libs/my core") << "joined with a slash";
  w.host->tasks.clear();

  // This diff has no hunks, yet as a submodule change it copies its two headings. The binary diff
  // and the plain one without hunks below copy nothing, so the count stays at one.
  w.app->diffView.copySelectedDiff(d);
  ASSERT_EQ(w.host->copied.size(), 1u);
  EXPECT_EQ(w.host->copied[0], "--- a/libs/my core\n+++ b/libs/my core\n");
  model::Diff bin = w.imageDiff();
  w.app->diffView.copySelectedDiff(bin);
  model::Diff empty;
  empty.Path = "x";
  w.app->diffView.copySelectedDiff(empty);
  EXPECT_EQ(w.host->copied.size(), 1u);
}

// [SECTION] Markdown preview

model::FilePreview preview(std::vector<std::string> lines) {
  model::FilePreview p;
  p.Lines = std::move(lines);
  return p;
}

// Walks the preview through its states in one window: refused for other files, loaded from the
// work tree, switched off during a load, and filled from HEAD for a missing file. Each part starts
// from the state the one before left.
TEST(DiffMediaMarkdown, SwitchLoadAndFallBackToHead) {
  Window w;
  w.app->diffView.toggleGitMarkdownPreview("src/main.c", false);
  EXPECT_TRUE(w.host->tasks.empty()) << "only markdown files";

  w.files->files["README.md"] = preview({"# Title", "", "text"});
  w.app->diffView.toggleGitMarkdownPreview("README.md", false);
  EXPECT_TRUE(w.app->diffView.media.markdownOn("README.md", false));
  EXPECT_FALSE(w.app->diffView.media.markdownOn("README.md", true)) << "the other side offers Rendered again";
  ASSERT_EQ(w.host->tasks.size(), 1u);
  EXPECT_EQ(w.host->tasks[0]->name, "git.markdown-preview");
  w.drain();
  EXPECT_EQ(w.app->diffView.media.gitMarkdown.Lines.size(), 3u);

  // Off keeps the content unshown; a load still running is dropped.
  w.app->diffView.loadGitMarkdownPreview("README.md", false);
  w.app->diffView.toggleGitMarkdownPreview("README.md", false);
  w.files->files["README.md"] = preview({"changed"});
  w.drain();
  EXPECT_EQ(w.app->diffView.media.gitMarkdown.Lines.size(), 3u);
  EXPECT_FALSE(w.app->diffView.media.gitMarkdownLoading);

  // Deleted in the work tree: HEAD's text.
  w.git->head = {"gone.md", "# Old\r\nbody\r\n", 12, false, false};
  // FakeFiles has no such file and answers NotFound, the one kind of error that leads to HEAD.
  w.app->diffView.toggleGitMarkdownPreview("gone.md", false);
  w.drain();
  EXPECT_EQ(w.git->calls.back(), "show HEAD:gone.md");
  EXPECT_EQ(w.app->diffView.media.gitMarkdown.Lines[0], "# Old");
  EXPECT_TRUE(w.app->diffView.media.gitMarkdown.CRLF);
  w.Draw([&] { w.app->diffView.gitMarkdownPreviewPane("gone.md", false); });
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchDiffCRLF")));
}

TEST(DiffMediaMarkdown, FailuresShowRefresh) {
  Window w;
  // The file is missing here too, but the error has another kind, so git is not asked and the
  // error itself reaches the window.
  w.files->notFoundCode = apperr::Kind::GitBare;
  w.app->diffView.toggleGitMarkdownPreview("README.md", false);
  w.drain();
  EXPECT_TRUE(w.git->calls.empty()) << "a bare repository gets no fallback";
  EXPECT_TRUE(w.app->diffView.media.gitMarkdownFailed);
  EXPECT_EQ(w.app->errorCode, "git_bare");
  w.Draw([&] { w.app->diffView.gitMarkdownPreviewPane("README.md", false); });
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchRefresh")));

  Window v;
  // Now the work tree lacks the file and HEAD fails as well, and the preview ends as failed with
  // the second error.
  v.git->headErr = apperr::New(apperr::Kind::Git, "git.file.commit", "fatal: path not in HEAD");
  v.app->diffView.toggleGitMarkdownPreview("none.md", true);
  v.drain();
  EXPECT_TRUE(v.app->diffView.media.gitMarkdownFailed);

  Window e;
  // A preview without any lines is a successful load. The pane shows the message for an empty file
  // and not the failure with its refresh button.
  e.files->files["empty.md"] = model::FilePreview{};
  e.app->diffView.toggleGitMarkdownPreview("empty.md", false);
  e.drain();
  e.Draw([&] { e.app->diffView.gitMarkdownPreviewPane("empty.md", false); });
  EXPECT_TRUE(FindProbe(*e.app, msg::T("workbenchFilesEmptyFile")));

  // A repository switch clears the preview and voids its load.
  Window r;
  r.files->files["README.md"] = preview({"x"});
  r.app->diffView.toggleGitMarkdownPreview("README.md", false);
  // The reset comes while the load is still queued, so draining delivers an answer for a
  // repository that is no longer shown, and nothing of it may appear.
  r.app->resetRepoContents();
  r.drain();
  EXPECT_TRUE(r.app->diffView.media.gitMarkdownPath.empty());
  EXPECT_TRUE(r.app->diffView.media.gitMarkdown.Lines.empty());
}

TEST(DiffMediaMarkdown, ImageLoaderResolvesReadsOnceAndRefuses) {
  Window w;
  model::FilePreview img;
  img.Image = bytesOf(pngBytes(3, 3));
  w.files->files["docs/img/a.png"] = img;
  w.files->files["docs/icon.svg"] = preview({kSVG});
  // The loader is called directly and reads before it returns, so no task has to be finished
  // between the calls.
  auto load = w.app->diffView.gitMarkdownImageLoader("docs/guide.md", "repo-1");
  auto first = load("img/a.png");
  ASSERT_OK(first);
  EXPECT_EQ((*first)->W, 3);
  // The leading space and the ./ are removed before the cache is asked, so this spelling finds the
  // image already decoded.
  ASSERT_OK(load(" ./img/a.png"));
  EXPECT_EQ(w.files->reads["docs/img/a.png"], 1) << "the same image is read once";
  for (const std::string ref : {"https://example.com/x.png", "/etc/passwd", "C:/x.png", "../../x.png", ""}) {
    auto got = load(ref);
    EXPECT_FALSE(got.ok()) << ref;
  }
  // reads holds one entry for each path asked for. It still has just the first image, so the five
  // references were turned down before the file service was reached.
  EXPECT_EQ(w.files->reads.size(), 1u) << "a refused reference makes no read";
  EXPECT_FALSE(load("icon.svg").ok()) << "an SVG does not decode";
  EXPECT_FALSE(load("missing.png").ok());
}

// The loader both previews share: the source picks the file service's read,
// a decoded image is kept until its owner empties the cache, and a failure
// names the read it came from.
TEST(DiffMediaMarkdown, SharedLoaderReadsThroughItsSourceAndKeepsWhatItDecoded) {
  // The shared fake from the testing namespace, not the one above: it lists its reads in order,
  // with work-tree and repository reads apart.
  auto files = std::make_shared<testing::FakeFiles>();
  model::FilePreview img;
  img.Image = bytesOf(pngBytes(3, 3));
  files->preview("docs/img/a.png", img);
  auto cache = std::make_shared<MarkdownImageCache>();
  auto tree = repoMarkdownImageLoader(files, cache, "docs/guide.md", "/r", MarkdownImageSource::WorkTree);
  ASSERT_OK(tree("img/a.png"));
  ASSERT_OK(tree(" ./img/a.png"));
  EXPECT_EQ(files->reads, std::vector<std::string>{"docs/img/a.png@0"}) << "the work tree's preview, once";
  EXPECT_TRUE(files->repoReads.empty());

  cache->clear();
  auto repo = repoMarkdownImageLoader(files, cache, "docs/guide.md", "/r", MarkdownImageSource::Repository);
  ASSERT_OK(repo("img/a.png"));
  EXPECT_EQ(files->repoReads, std::vector<std::string>{"docs/img/a.png@0"}) << "an emptied cache reads again";
  // The work-tree list has not grown, so the second loader read through the repository call alone.
  EXPECT_EQ(files->reads.size(), 1u);

  struct Case {
    const char* name;
    // Held by reference, so the cases use the two loaders made above together with the cache they
    // share.
    MarkdownImageLoader& load;
    std::string ref, op;
  } failures[] = {
      {"missing in the work tree", tree, "img/none.png", "files.preview"},
      {"missing in the repository", repo, "img/none.png", "files.repo-preview"},
      {"outside the repository", tree, "../../x.png", "files.preview"},
      {"outside, asked of the repository", repo, "../../x.png", "files.repo-preview"},
  };
  for (const Case& c : failures) {
    // A reference that leaves the repository is refused without a read, yet its error names the
    // operation the loader would have used, so the message fits the source.
    auto got = c.load(c.ref);
    ASSERT_FALSE(got.ok()) << c.name;
    const apperr::Error* e = apperr::AsError(got.error());
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->Op, c.op) << c.name;
  }
  // The one entry is the image read after the cache was emptied. None of the four failures added
  // another, so a file that appears later can still be loaded.
  EXPECT_EQ(cache->size(), 1u) << "a failure is not kept";
}

TEST(DiffMediaMarkdown, ParsesTheDocument) {
  const MarkdownDoc doc = parseMarkdown(
      "# Title\n\nSome *em* and **strong** with `code` and a [link](https://x.org).\n\n"
      "- one\n- two\n  1. nested\n\n> quoted\n\n```\nint x;\n```\n\n---\n\n"
      "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\n![logo](img/logo.png) ![logo](img/logo.png) ![w](https://x/y.png)\n");
  std::vector<MarkdownBlock::Kind> kinds;
  for (const auto& b : doc.Blocks) kinds.push_back(b.K);
  using K = MarkdownBlock;
  // List items and the quote are paragraphs told apart by their marker and depth. The table gives
  // three rows, one heading and two of data, while the dashes under the heading give none.
  EXPECT_EQ(kinds, (std::vector<MarkdownBlock::Kind>{K::Heading, K::Paragraph, K::Paragraph, K::Paragraph,
                                                     K::Paragraph, K::Paragraph, K::Code, K::Rule, K::TableRow,
                                                     K::TableRow, K::TableRow, K::Paragraph}));
  EXPECT_EQ(doc.Blocks[0].Level, 1);
  std::vector<uint8_t> styles;
  for (const auto& s : doc.Blocks[1].Spans) styles.push_back(s.Style);
  EXPECT_NE(std::find(styles.begin(), styles.end(), mdEm), styles.end());
  EXPECT_NE(std::find(styles.begin(), styles.end(), mdStrong), styles.end());
  EXPECT_NE(std::find(styles.begin(), styles.end(), mdCode), styles.end());
  // The full stop after the link is a span of its own, so the link's style ends with its text.
  EXPECT_EQ(doc.Blocks[1].Spans.back().Text, ".");
  EXPECT_EQ(doc.Blocks[2].Marker, "\u2022");
  EXPECT_EQ(doc.Blocks[4].Marker, "1.");
  // Depth counts from 1 at the outer list, so the nested item has 2. Its marker carries its own
  // number.
  EXPECT_EQ(doc.Blocks[4].ListDepth, 2);
  EXPECT_EQ(doc.Blocks[5].QuoteDepth, 1);
  EXPECT_EQ(doc.Blocks[6].CodeText, "int x;");
  EXPECT_TRUE(doc.Blocks[8].HeaderRow);
  EXPECT_EQ(doc.Blocks[10].TableColumns, 2);
  // The logo appears twice and is listed once, in the order of first use, which lets a renderer
  // ask once for each reference.
  EXPECT_EQ(markdownImageRefs(doc), (std::vector<std::string>{"img/logo.png", "https://x/y.png"}));
}

TEST(DiffMediaMarkdown, RendererAsksForEachImageOnceAndRedraws) {
  Window w;
  model::FilePreview img;
  img.Image = bytesOf(pngBytes(3, 3));
  w.files->files["art/a.png"] = img;
  w.files->files["README.md"] = preview({"# Readme", "", "![a](art/a.png)", "", "![again](art/a.png)",
                                         "![web](https://example.com/x.png)", "[site](https://example.com)"});
  w.app->diffView.toggleGitMarkdownPreview("README.md", false);
  w.drain();
  w.Draw([&] { w.app->diffView.gitMarkdownPreviewPane("README.md", false); });
  ASSERT_TRUE(w.app->diffView.media.gitMarkdownOptions.State);
  // The document names three images, but two of them are the same file. The web address counts as
  // a request too, since it is the loader that refuses it, and the plain link asks for nothing.
  EXPECT_EQ(w.app->diffView.media.gitMarkdownOptions.State->requests, 2) << "one request per reference";
  EXPECT_EQ(w.host->tasks.size(), 2u);
  // The number is taken before the tasks finish, so the rise shows that an arriving image asks for
  // a redraw by itself.
  const int before = w.host->refreshes;
  w.drain();
  EXPECT_GT(w.host->refreshes, before);
  w.Draw([&] { w.app->diffView.gitMarkdownPreviewPane("README.md", false); });
  EXPECT_TRUE(FindProbe(*w.app, "markdown image art/a.png"));
  EXPECT_FALSE(FindProbe(*w.app, "markdown image https://example.com/x.png"));
  EXPECT_EQ(w.files->reads["art/a.png"], 1);
  // Only the decoded file is cached; the refused web image left no entry.
  EXPECT_EQ(w.app->diffView.media.gitMarkdownImages->size(), 1u);

  // The other side of the same file starts the renderer afresh.
  w.app->diffView.toggleGitMarkdownPreview("README.md", true);
  w.drain();
  w.Draw([&] { w.app->diffView.gitMarkdownPreviewPane("README.md", true); });
  // Nine characters of path, the zero byte and four of "true" make 14. The length is given because
  // a plain literal would stop at the zero.
  EXPECT_EQ(w.app->diffView.media.gitMarkdownOwner, std::string("README.md\0true", 14));

  // Links open only web and mail addresses.
  w.app->diffView.openMarkdownLink("file:///etc/passwd");
  w.app->diffView.openMarkdownLink(" https://example.com ");
  // The file address never reached the host, and the web address arrived without its surrounding
  // spaces.
  EXPECT_EQ(w.host->urls, std::vector<std::string>{"https://example.com"});
}

}  // namespace
}  // namespace fq::views::diff_media_test
