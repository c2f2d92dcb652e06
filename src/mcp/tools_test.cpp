// The tool table, the dispatcher's argument rules, the read and history
// tools' bounds, and the approval queue, through real loopback requests.
#include <gtest/gtest.h>

#include <condition_variable>

#include "mcp/handler.h"
#include "mcp/testsource_test.h"
#include "testing/difflines.h"

namespace fq::mcp {
namespace {

using testing::LoopbackServer;
using json = nlohmann::json;

// Exercises the tool table, argument checking, output limits and approvals, against a fake source
// that records what reaches it. Many tests go through a loopback server and compare the reply text
// exactly, while others build a handler directly to set its lifetime or tear it down. The approval
// tests follow a request from filing, through a prompt answered by hand, to a recorded outcome,
// and count the fake's fetches and stages to show whether an action ran. Because prompts and
// expiry run on other threads, these tests wait for a visible state before they check the next
// one.
TEST(Tools, TableShape) {
  LoopbackServer s;
  json a = s.rpc("tools/list", "{}");
  json b = s.rpc("tools/list", "{}");
  // Two listings must match in full, so the table cannot depend on earlier calls.
  EXPECT_EQ(a, b);
  const json& list = a["result"]["tools"];
  // An assertion that stops the test, because the fixed positions used below would be read past
  // the end of a shorter list.
  ASSERT_EQ(list.size(), 16u);
  EXPECT_EQ(list.front()["name"], "git_status");
  EXPECT_EQ(list.back()["name"], "approval.resolve");
  for (const json& t : list) {
    EXPECT_EQ(t["inputSchema"]["additionalProperties"], false) << t["name"];
    EXPECT_EQ(t["inputSchema"]["type"], "object");
  }
  // skip is declared with a null description, so the member must be missing altogether and not
  // written as null or empty text. Its minimum of 0 must still be there.
  EXPECT_EQ(list[2]["inputSchema"]["properties"]["skip"], json::parse(R"({"minimum":0,"type":"integer"})"));
  // Arrays compare in order, so this also pins that required follows the argument list and is not
  // sorted.
  EXPECT_EQ(list[1]["inputSchema"]["required"], json::parse(R"(["repoId","path"])"));
  EXPECT_FALSE(list[15]["inputSchema"]["properties"].contains("repoId"));
  // Members are written sorted.
  auto r = s.post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  // Looks in the raw body because the json type used in this file sorts object keys when it
  // parses, which would hide a wrong order on the wire.
  EXPECT_NE(r->body.find(R"("context":{"description":"Context lines; omit to use the Fernquill setting.","maximum":20,"minimum":0,"type":"integer"})"),
            std::string::npos);
}

TEST(Tools, DispatchAndArgumentRules) {
  LoopbackServer s;
  s.source->worktree.RepoID = "/r";
  struct Case {
    std::string params;
    std::string text;
    bool isError;
  };
  // Each text reads as error code, operation, then message. The rows with spaces show that blanks
  // do not get a value past a check: " --output=/tmp/x" is refused as an option-like revision, and
  // a path of " " counts as missing. The tool name " git.fetch " is still recognised. Leaving out
  // arguments and passing null give the same answer.
  const std::vector<Case> cases = {
      {R"({"name":"git_status"})", "validation: mcp.args: repoId is required", true},
      {R"({"name":"git_status","arguments":null})", "validation: mcp.args: repoId is required", true},
      {R"({"name":" git.fetch ","arguments":{"repoId":"/r","remote":"-x"}})", "validation: mcp.fetch: invalid remote",
       true},
      {R"({"name":"git_log","arguments":{"repoId":"/r","branch":" --output=/tmp/x"}})",
       "validation: mcp.log: invalid revision", true},
      {R"({"name":"git_diff","arguments":{"repoId":"/r","path":"a","newRev":"-p"}})",
       "validation: mcp.diff: invalid revision", true},
      {R"({"name":"git_diff","arguments":{"repoId":"/r","path":"a","context":21}})",
       "validation: mcp.diff: context must be between 0 and 20", true},
      {R"({"name":"git_diff","arguments":{"repoId":"/r","path":"a","context":-1}})",
       "validation: mcp.diff: context must be between 0 and 20", true},
      {R"({"name":"git_diff","arguments":{"repoId":"/r","path":" "}})", "validation: mcp.diff: path is required", true},
      {R"({"name":"git_log","arguments":{"repoId":"/r","skip":-1}})", "validation: mcp.log: skip must not be negative",
       true},
      {R"({"name":"files_search","arguments":{"repoId":"/r","query":"  "}})",
       "validation: mcp.search: query is required", true},
      {R"({"name":"files_read","arguments":{"repoId":"/r","path":"a","aroundLine":-1}})",
       "validation: mcp.read: aroundLine must not be negative", true},
      {R"({"name":"git.blame","arguments":{"repoId":"/r","path":"a","rev":" -x"}})",
       "validation: mcp.blame: invalid revision", true},
      {R"({"name":"git.commit","arguments":{"repoId":"/r","hash":"  "}})", "validation: mcp.commit: hash is required",
       true},
      {R"({"name":"git.commit","arguments":{"repoId":"/r","hash":"--all"}})", "validation: mcp.commit: invalid hash",
       true},
      {R"({"name":"git.diffRefs","arguments":{"repoId":"/r","oldRev":"a","newRev":" "}})",
       "validation: mcp.diffRefs: oldRev and newRev are required", true},
      {R"({"name":"git.diffRefs","arguments":{"repoId":"/r","oldRev":"a","newRev":"-b"}})",
       "validation: mcp.diffRefs: invalid revision", true},
      {R"({"name":"index.stage","arguments":{"repoId":"/r","path":" "}})", "validation: mcp.index: path is required",
       true},
      {R"({"name":"approval.resolve","arguments":{"approvalId":""}})",
       "mcp_approval: mcp.approval: approvalId is required", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    json out = s.rpc("tools/call", c.params);
    // A refused tool call is still a JSON-RPC result, with isError set inside it. Stopping here
    // keeps a protocol error from being read as a tool result.
    ASSERT_TRUE(out.contains("result")) << out.dump();
    EXPECT_EQ(out["result"]["content"][0]["text"], c.text);
    EXPECT_EQ(out["result"]["isError"], c.isError);
  }
  // A value of the wrong kind, or a number beyond what an argument takes, is
  // refused in the argument's name with its rule; names match in any case.
  struct Refused {
    const char* tool;
    const char* args;
    const char* text;
  };
  // Size and wholeness are judged separately. 1e999999 is whole but too large, so it gets the
  // range message, while 1e-999999 is a tiny fraction and gets the integer message, as 1.5 does;
  // it must not be rounded to 0, which context would accept. The 23-digit number does not fit in
  // 64 bits and must not wrap around into the range.
  const Refused refused[] = {
      {"git_status", R"({"repoId":5})", "validation: mcp.args: repoId must be a string"},
      {"git_diff", R"({"repoId":"/r","path":"a","context":1e999999})",
       "validation: mcp.diff: context must be between 0 and 20"},
      {"git_diff", R"({"repoId":"/r","path":"a","Context":-1E999999})",
       "validation: mcp.diff: context must be between 0 and 20"},
      {"git_diff", R"({"repoId":"/r","path":"a","context":99999999999999999999999})",
       "validation: mcp.diff: context must be between 0 and 20"},
      {"git_diff", R"({"repoId":"/r","path":"a","context":1.5})", "validation: mcp.args: context must be an integer"},
      {"git_diff", R"({"repoId":"/r","path":"a","context":1e-999999})",
       "validation: mcp.args: context must be an integer"},
      {"git_diff", R"({"repoId":"/r","path":"a","context":"3"})", "validation: mcp.args: context must be an integer"},
      {"git_diff", R"({"repoId":"/r","path":"a","staged":"yes"})",
       "validation: mcp.args: staged must be true or false"},
      {"git_log", R"({"repoId":"/r","skip":-1e400})", "validation: mcp.log: skip must not be negative"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.args);
    auto [text, isError] = s.call(r.tool, r.args);
    EXPECT_TRUE(isError);
    EXPECT_EQ(text, r.text);
  }
  // A whole number in any notation is one; past an argument's bound it is
  // held to the bound where the tool clamps.
  EXPECT_FALSE(s.call("git_diff", R"({"repoId":"/r","path":"a","context":2e0})").second);
  // 2e0 has to reach the source as the integer 2.
  EXPECT_EQ(s.source->lastDiff.Context, 2);
  // The same huge number that git_diff refuses for context is accepted here, because limit is
  // clamped: the reply reports 100.
  auto [page, pageErr] = s.call("git_log", R"({"repoId":"/r","limit":1e999999})");
  EXPECT_FALSE(pageErr) << page;
  EXPECT_EQ(json::parse(page)["limit"], 100);
  // An unknown member is ignored at run time, although the announced schema sets
  // additionalProperties to false.
  auto [ok, okErr] = s.call("git_status", R"({"RepoID":"/r","unknown":[1]})");
  EXPECT_FALSE(okErr) << ok;
  EXPECT_EQ(json::parse(ok)["repoId"], "/r");
  // Covers the whole test: the git.fetch row with remote "-x" was turned down before it reached
  // the source.
  EXPECT_EQ(s.source->fetches, 0);
}

TEST(Tools, ErrorsFromTheSourceKeepTheirCode) {
  LoopbackServer s;
  // The kind of the error becomes the leading code, here "git_not_repo", followed by the operation
  // and message as the source gave them.
  s.source->fail = apperr::New(apperr::Kind::GitNotRepo, "git.repo", "repository is not open");
  EXPECT_EQ(s.call("git_status", R"({"repoId":"/x"})").first, "git_not_repo: git.repo: repository is not open");
  // An internal error carries no code, so its text starts directly with the operation.
  s.source->fail = apperr::New(apperr::Kind::Internal, "mcp.status", "git service unavailable");
  EXPECT_EQ(s.call("git_status", R"({"repoId":"/x"})").first, "mcp.status: git service unavailable");
  // The cause outweighs the kind: a passed deadline is reported as cancelled even though the
  // source labelled it a Git error. The original operation stays in the text behind mcp.call.
  s.source->fail = apperr::New(apperr::Kind::Git, "git.log", {}, ctx::DeadlineExceeded());
  EXPECT_EQ(s.call("git_log", R"({"repoId":"/x"})").first,
            "cancelled: mcp.call: git.log: context deadline exceeded");
}

TEST(Tools, NoSourceAnswersBeforeTheNameTest) {
  // The second argument is the source, null here. The tool name below does not exist either, so
  // the reply shows which of the two checks comes first.
  auto h = NewHandler([] { return std::string(64, 'a'); }, nullptr, nullptr, "", {}, {}, {});
  auto [result, err] = h->callTool(ctx::Background(), R"({"name":"nope"})");
  // A missing source is reported inside the tool result, not as an error of the call itself.
  ASSERT_FALSE(err);
  EXPECT_EQ(result["content"][0]["text"], "mcp: mcp.call: no Git source");
  EXPECT_EQ(result["isError"], true);
}

TEST(Tools, ReadToolOutputsAndBounds) {
  // One server serves all the sections below, and what a section sets on the fake stays until it
  // is replaced. That is why some sections reset diff or preview first.
  LoopbackServer s;
  // Status: at most 500 changes.
  s.source->worktree.Changes.resize(501);
  json st = json::parse(s.call("git_status", R"({"repoId":"/r"})").first);
  // With 501 changes, one over the cap, the last is dropped and the flag tells the client that the
  // list is incomplete.
  EXPECT_EQ(st["changes"].size(), 500u);
  EXPECT_EQ(st["changesTruncated"], true);
  // No operation was set on the work tree, and the member is then left out instead of being sent
  // empty.
  EXPECT_FALSE(st.contains("operation"));

  // Diff: context passed through, text headers, the 512 KiB cut.
  s.source->diff.Path = "a.txt";
  // A new file has no old side, so its header must name /dev/null there.
  s.source->diff.NewFile = true;
  s.source->diff.Hunks = {{"@@ -0,0 +1 @@", 0, 0, 1, 1, {{.Kind = '+', .Text = "<x>", .NewNo = 1}}}};
  json d = json::parse(s.call("git_diff", R"({"repoId":"/r","path":"a.txt","context":0})").first);
  // Zero is a real choice, no context lines, and must not be mistaken for an absent value.
  EXPECT_EQ(s.source->lastDiff.Context, 0);
  EXPECT_EQ(d["text"], "diff --git a/a.txt b/a.txt\n--- /dev/null\n+++ b/a.txt\n@@ -0,0 +1 @@\n+<x>\n");
  s.call("git_diff", R"({"repoId":"/r","path":"a.txt","context":null})");
  // null counts as not given, and the source then sees -1, which stays distinct from an explicit
  // 0.
  EXPECT_EQ(s.source->lastDiff.Context, -1);
  // Everything that comes before the line's own text in the output, so that the sizes below can be
  // computed exactly.
  const std::string head = "diff --git a/a.txt b/a.txt\n--- /dev/null\n+++ b/a.txt\n@@ -0,0 +1 @@\n+";
  // The 1 taken off is for the newline after the text. Header, text and newline then add up to
  // exactly 524288 bytes, which is 512 KiB and must still pass uncut.
  std::string text(524288 - head.size() - 1, 'x');
  ::fq::testing::EditLine(s.source->diff.Hunks[0], 0, [&](model::DiffLine& l) { l.Text = text; });
  EXPECT_EQ(json::parse(s.call("git_diff", R"({"repoId":"/r","path":"a.txt"})").first)["limited"], false);
  // Adds one two-byte character. The bytes before it number 524287, so a cut at 524288 would fall
  // between its two bytes; the output has to stop one byte short of the cap to stay valid UTF-8.
  text += "\xC3\xA9";
  ::fq::testing::EditLine(s.source->diff.Hunks[0], 0, [&](model::DiffLine& l) { l.Text = text; });
  json cut = json::parse(s.call("git_diff", R"({"repoId":"/r","path":"a.txt"})").first);
  EXPECT_EQ(cut["limited"], true);
  EXPECT_EQ(cut["text"].get<std::string>().size(), 524287u);
  // Clears the hunks and the new-file mark, which would otherwise carry over into the binary case.
  s.source->diff = {};
  s.source->diff.Path = "b.bin";
  s.source->diff.Binary = true;
  EXPECT_EQ(json::parse(s.call("git_diff", R"({"repoId":"/r","path":"b.bin"})").first)["text"],
            "diff --git a/b.bin b/b.bin\nBinary files differ\n");

  // Log: page size clamps, halving to fit 256 KiB, zero time.
  s.call("git_log", R"({"repoId":"/r","limit":0})");
  // Zero falls back to the default page of 20 instead of being refused, although the schema
  // announces a minimum of 1.
  EXPECT_EQ(s.source->lastLog.Limit, 20);
  s.call("git_log", R"({"repoId":"/r","limit":500})");
  // 500 is lowered to the maximum before the source is asked, so the source never has to read more
  // than 100 commits for one page.
  EXPECT_EQ(s.source->lastLog.Limit, 100);
  model::CommitInfo big;
  big.Subject = std::string(1000, 's');
  big.Author = std::string(300, 'a');
  // The fake hands back 400 commits whatever limit was asked for. They are too large to encode
  // within the cap, and one halving to 200 is enough, which gives the count checked below.
  s.source->page.Commits.assign(400, big);
  json lg = json::parse(s.call("git_log", R"({"repoId":"/r"})").first);
  EXPECT_EQ(lg["truncated"], true);
  EXPECT_EQ(lg["commits"].size(), 200u);
  // The 300-byte author is shortened to 200 bytes, separately from the halving of the list.
  EXPECT_EQ(lg["commits"][0]["author"].get<std::string>().size(), 200u);
  // A commit without a time is written as the first instant of year 1, so the member is present
  // either way.
  EXPECT_EQ(lg["commits"][0]["time"], "0001-01-01T00:00:00Z");
  EXPECT_FALSE(lg["commits"][0].contains("parents"));

  // Remotes keep the record's field names.
  s.source->remotes = {{"origin", "https://h/x", "https://h/y"}};
  // Compares the whole text, which pins the order of the members as well as their capitalised
  // names.
  EXPECT_EQ(s.call("git_remotes", R"({"repoId":"/r"})").first,
            R"({"remotes":[{"Name":"origin","FetchURL":"https://h/x","PushURL":"https://h/y"}]})");

  // Read: content shrinks to three quarters until the escaped encoding fits.
  s.source->preview.Path = "f";
  // 200000 bytes are below 256 KiB, so it is the escaping of "<" that makes the reply too large,
  // not the length of the content.
  s.source->preview.Lines = {std::string(200000, '<')};
  json rd = json::parse(s.call("files_read", R"({"repoId":"/r","path":"f"})").first);
  EXPECT_EQ(rd["truncated"], true);
  EXPECT_LT(rd["content"].get<std::string>().size(), 200000u * 6 / 6);
  // Repeated cuts to three quarters give 150000, 112500, 84375, 63281, 47461, 35596 and then
  // 26697, so this bound allows at most six of them and catches a loop that shrinks too far.
  EXPECT_GT(rd["content"].get<std::string>().size(), 30000u);
  // The file's last line end is kept, unless the content stops short of it.
  s.source->preview = {};
  s.source->preview.Lines = {"one", "two"};
  s.source->preview.FinalNewline = true;
  EXPECT_EQ(json::parse(s.call("files_read", R"({"repoId":"/r","path":"f"})").first)["content"], "one\ntwo\n");
  // FinalNewline is still true here. The content ends before the end of the file, so adding the
  // newline would claim an ending the client has not been shown.
  s.source->preview.Truncated = true;
  EXPECT_EQ(json::parse(s.call("files_read", R"({"repoId":"/r","path":"f"})").first)["content"], "one\ntwo");
  s.source->preview = {};
  s.source->preview.Binary = true;
  json bin = json::parse(s.call("files_read", R"({"repoId":"/r","path":"f"})").first);
  EXPECT_EQ(bin["binary"], true);
  // For a binary file content is still a member, only empty, so a client can read it without
  // checking that it exists.
  EXPECT_EQ(bin["content"], "");
}

TEST(Tools, HistoryBounds) {
  LoopbackServer s;
  // One line more than the default cap of 200, so the reply must be cut and say so.
  s.source->blame.resize(201);
  json b = json::parse(s.call("git.blame", R"({"repoId":"/r","path":"a","rev":"  "})").first);
  EXPECT_EQ(b["limit"], 200);
  EXPECT_EQ(b["lines"].size(), 200u);
  EXPECT_EQ(b["truncated"], true);
  // A blank rev is accepted, not refused as invalid, and comes back exactly as the client sent it.
  EXPECT_EQ(b["rev"], "  ");
  // maxLines is clamped to 1000, unlike context in git_diff, where a value over the maximum is an
  // error.
  EXPECT_EQ(json::parse(s.call("git.blame", R"({"repoId":"/r","path":"a","maxLines":5000})").first)["limit"], 1000);

  s.source->tags.resize(1);  // lightweight: no message, no tagger, but a time
  json t = json::parse(s.call("git.tags", R"({"repoId":"/r"})").first);
  EXPECT_FALSE(t["tags"][0].contains("message"));
  EXPECT_EQ(t["tags"][0]["time"], "0001-01-01T00:00:00Z");

  // The body is 16385 bytes and its last character starts at byte 16383. A cut at 16384 would
  // split that character, so 16383 bytes remain.
  s.source->commit.Body = std::string(16383, 'b') + "\xC3\xA9";
  s.source->commit.Files.resize(501);
  json c = json::parse(s.call("git.commit", R"({"repoId":"/r","hash":" HEAD "})").first);
  EXPECT_EQ(c["bodyTruncated"], true);
  EXPECT_EQ(c["body"].get<std::string>().size(), 16383u);
  EXPECT_EQ(c["files"].size(), 500u);
  EXPECT_EQ(c["filesTruncated"], true);
  // Halving cannot help once the files are gone and the refs alone are too large.
  s.source->commit.Refs.assign(3000, std::string(100, 'r'));
  EXPECT_EQ(s.call("git.commit", R"({"repoId":"/r","hash":"HEAD"})"),
            std::make_pair(std::string("mcp.encode: tool metadata exceeded the output limit"), true));
}

TEST(Tools, TruncateUTF8) {
  struct Case {
    std::string in;
    int64_t n;
    std::string want;
  };
  // The number is a limit in bytes, not characters. "a" plus a two-byte character, cut at 2, gives
  // "a", since the second byte alone would be half a character. Two three-byte characters cut at 5
  // leave one of them. Input that already fits is returned untouched even if it is not valid
  // UTF-8.
  const std::vector<Case> cases = {
      {"abc", 0, ""},      {"abc", 3, "abc"},         {"a\xC3\xA9", 2, "a"},
      {"\xFF\xFE", 2, "\xFF\xFE"},  // short enough: returned whole
      {"ab\xFFzz", 4, "ab"},       // stops before the invalid byte
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncateUTF8(c.in, c.n), c.want) << c.in << " " << c.n;
}

// [SECTION] approvals

// An approver the test answers by hand.
// Like the app's prompt it gives up when the handler ends its context.
struct ManualApprover {
  // Guards the answer and both counters, since prompts run on the handler's threads while the test
  // reads them from its own.
  std::mutex mu;
  // The _any variant is needed because its wait also takes a stop token, which lets an ended
  // context wake a prompt that nobody answers.
  std::condition_variable_any cv;
  // Empty until give() is called and never cleared, so prompts that open later get the same answer
  // at once.
  std::optional<bool> answer;
  int asked = 0;
  int gaveUp = 0;
  // The returned function holds a pointer to this object, so the approver must outlive the
  // handler. The tests declare it before the server or handler for that reason, as locals are
  // destroyed in reverse order.
  Approver fn() {
    return [this](const ctx::Context& c, const model::MCPApprovalRequest&) -> Result<bool> {
      std::unique_lock lock(mu);
      ++asked;
      cv.notify_all();
      // False means the context ended with no answer there. If both have happened, the answer
      // wins, because the wait returns the state of the predicate.
      if (!cv.wait(lock, c.Done(), [&] { return answer.has_value(); })) {
        ++gaveUp;
        cv.notify_all();
        return c.Error();
      }
      return *answer;
    };
  }
  // Releases all waiting prompts with the same answer, not just one.
  void give(bool a) {
    std::lock_guard lock(mu);
    answer = a;
    cv.notify_all();
  }
  // Returns at once if a prompt has already opened, so it does not matter whether the test or the
  // prompt gets there first.
  void waitAsked() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return asked > 0; });
  }
};

// Works only on the reply to a request that was filed. A refusal is plain text, and parsing it
// throws, which fails the test.
std::string approvalID(const std::string& text) { return json::parse(text)["approvalId"].get<std::string>(); }

TEST(Approvals, TheClientCannotApproveItsOwnRequest) {
  // Calls wait at most a fifth of a second here.
  LoopbackServer s(nullptr, {}, std::chrono::milliseconds(200));
  // The remote is sent with blanks around it, and the summary below must show it without them.
  auto [filed, isErr] = s.call("git.fetch", R"({"repoId":"/r","remote":" origin "})");
  ASSERT_FALSE(isErr) << filed;
  json f = json::parse(filed);
  EXPECT_EQ(f["approval_required"], true);
  EXPECT_EQ(f["summary"], "fetch origin");
  // The server was given no lifetime of its own, so this is the default of two minutes.
  EXPECT_EQ(f["expiresInSeconds"], 120);
  const std::string id = f["approvalId"];
  EXPECT_EQ(id.size(), 32u);
  // Together with the size check this pins the id as 32 lowercase hex digits, which lets the tests
  // paste it into JSON without escaping.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Asking to approve it only asks what the user made of it: nothing yet.
  const std::string approve = R"({"approvalId":")" + id + R"(","approve":true})";
  // There is no approver, so the call waits its 200 ms and comes back with the request still
  // pending. That is a normal answer, not an error.
  EXPECT_EQ(s.call("approval.resolve", approve),
            std::make_pair(R"({"approvalId":")" + id + R"(","status":"pending"})", false));
  EXPECT_EQ(s.source->fetches, 0);
  // Asking must leave the request in place for the user to answer later.
  EXPECT_EQ(s.handler->pendingCount(), 1u);

  // The JSON-RPC method answers alike; absent "approve" withdraws.
  json direct = s.rpc("approval.resolve", R"({"approvalId":")" + id + R"("})");
  EXPECT_EQ(direct["result"]["content"][0]["text"], R"({"approvalId":")" + id + R"(","status":"denied"})");
  // A settled id is remembered and answered differently from one that was never issued, which the
  // next check covers.
  EXPECT_EQ(s.call("approval.resolve", R"({"approvalId":")" + id + R"("})").first,
            "mcp_approval: mcp.approval: approval already resolved");
  EXPECT_EQ(s.call("approval.resolve", R"({"approvalId":"00"})").first,
            "mcp_approval: mcp.approval: unknown approval");
  EXPECT_EQ(s.source->fetches, 0);
}

TEST(Approvals, TheUsersApprovalRunsTheActionOnce) {
  ManualApprover user;
  LoopbackServer s(user.fn());
  auto [filed, isErr] = s.call("index.unstage", R"({"repoId":"/r","path":" a.txt "})");
  ASSERT_FALSE(isErr);
  EXPECT_EQ(json::parse(filed)["summary"], "unstage a.txt");
  user.waitAsked();
  user.give(true);
  // Read from the filing reply, since the id is the only handle the client has on its request.
  const std::string id = approvalID(filed);
  // The answer settles on the approver's task; wait on the settled state.
  while (s.handler->pendingCount() != 0) std::this_thread::yield();
  while (s.call("approval.resolve", R"({"approvalId":")" + id + R"("})").first ==
         "mcp_approval: mcp.approval: unknown approval") {
    std::this_thread::yield();  // the action is running: in neither table
  }
  // Unstaging is counted in the same counter as staging, and the value is read only after the
  // action has been recorded as finished.
  EXPECT_EQ(s.source->stages, 1);
  EXPECT_EQ(s.call("approval.resolve", R"({"approvalId":")" + id + R"("})").first,
            "mcp_approval: mcp.approval: approval already resolved");
}

// A client that asks what became of its request is held until the user
// answers, and told the outcome; asked again later, it is told the same.
TEST(Approvals, TheClientLearnsWhatTheUserDecided) {
  struct Case {
    const char* name;
    bool approve;
    bool actionFails;
    std::string status;
  };
  // The third case separates the user's consent from the outcome: the request was approved and the
  // action was tried, but the client is told "failed" with the reason. All three replies are
  // ordinary results, not tool errors.
  for (const Case& k : {Case{"approved", true, false, R"("status":"executed")"},
                        Case{"denied", false, false, R"("status":"denied")"},
                        Case{"approved but failed", true, true,
                             R"("status":"failed","error":"git: git.stage: index.lock exists")"}}) {
    SCOPED_TRACE(k.name);
    ManualApprover user;
    LoopbackServer s(user.fn());
    // Set before the request is filed, so the action cannot run before the failure is in place.
    if (k.actionFails) s.source->stageFail = apperr::New(apperr::Kind::Git, "git.stage", "index.lock exists");
    const std::string id = approvalID(s.call("index.stage", R"({"repoId":"/r","path":"a"})").first);
    const std::string ask = R"({"approvalId":")" + id + R"(","approve":true})";
    user.waitAsked();
    std::pair<std::string, bool> held;
    // The call blocks until the user answers, so it needs its own thread. held belongs to that
    // thread until join() returns.
    std::thread client([&] { held = s.call("approval.resolve", ask); });
    // The client's call is in its wait before the user answers.
    while (s.handler->waitingCount() == 0) std::this_thread::yield();
    user.give(k.approve);
    client.join();
    const std::string want = R"({"approvalId":")" + id + R"(",)" + k.status + "}";
    EXPECT_EQ(held, std::make_pair(want, false));
    // The second call finds the recorded outcome and must give the same text, including the error
    // message of a failed action.
    EXPECT_EQ(s.call("approval.resolve", ask), std::make_pair(want, false));
    // The counter rises when the action is attempted, so the failing case also counts one. A
    // denial leaves it at zero.
    EXPECT_EQ(s.source->stages, k.approve ? 1 : 0);
    // A withdrawal after the answer changes nothing.
    EXPECT_EQ(s.call("approval.resolve", R"({"approvalId":")" + id + R"(","approve":false})").first,
              "mcp_approval: mcp.approval: approval already resolved");
  }
  // Expired, and never filed.
  auto source = std::make_shared<testing::FakeSource>();
  // A lifetime of 20 ms and no approver, so expiry is the only thing that can settle this request.
  auto h = NewHandler([] { return std::string(64, 'a'); }, source, nullptr, "", {}, {},
                      std::chrono::milliseconds(20));
  const std::string id = approvalID(h->requestFetch(R"({"repoId":"/r"})").text);
  // The wait allows ten seconds but should end when the request expires, with the state "expired"
  // as a proper value and not an error.
  auto state = h->approvalState(ctx::Background(), id, std::chrono::seconds(10));
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state->status, "expired");
  EXPECT_EQ(h->approvalState(ctx::Background(), "00", std::chrono::seconds(10)).error().Text(),
            "mcp.approval: unknown approval");
}

// A request the client withdraws takes its prompt with it: the user is not
// left to answer something that no longer exists, and a late answer runs nothing.
TEST(Approvals, AWithdrawnRequestTakesItsPromptAway) {
  ManualApprover user;
  // An hour of lifetime rules out expiry, so a prompt that closes during the test was closed by
  // the withdrawal.
  LoopbackServer s(user.fn(), std::chrono::hours(1));
  const std::string id = approvalID(s.call("index.stage", R"({"repoId":"/r","path":"a"})").first);
  user.waitAsked();
  EXPECT_EQ(s.call("approval.resolve", R"({"approvalId":")" + id + R"(","approve":false})"),
            std::make_pair(R"({"approvalId":")" + id + R"(","status":"denied"})", false));
  {
    std::unique_lock lock(user.mu);
    // Bounded to ten seconds so that a prompt left open fails the test with a message instead of
    // hanging it.
    EXPECT_TRUE(user.cv.wait_for(lock, std::chrono::seconds(10), [&] { return user.gaveUp == 1; }))
        << "the prompt of a withdrawn request stays up";
  }
  user.give(true);
  // Asking after the late answer still gives the recorded denial: the first decision stands.
  EXPECT_EQ(s.call("approval.resolve", R"({"approvalId":")" + id + R"(","approve":true})").first,
            R"({"approvalId":")" + id + R"(","status":"denied"})");
  EXPECT_EQ(s.source->stages, 0);
}

TEST(Approvals, ExpiryPendingLimitAndClose) {
  auto source = std::make_shared<testing::FakeSource>();
  auto h = NewHandler([] { return std::string(64, 'a'); }, source, nullptr, "", {}, {},
                      std::chrono::milliseconds(50));
  // Nobody can answer this request, so it leaves the pending table only by its 50 ms timer.
  ToolResult r = h->requestFetch(R"({"repoId":"/r"})");
  std::string id = approvalID(r.text);
  // Between leaving the pending table and being recorded the id is in neither.
  while (h->pendingCount() != 0) std::this_thread::yield();
  std::string answer;
  // "unknown approval" is a passing state here, so the loop asks again until the expiry has been
  // recorded.
  do {
    std::this_thread::yield();
    answer = h->resolveApproval(id, true).error().Text();
  } while (answer == "mcp.approval: unknown approval");
  EXPECT_EQ(answer, "mcp.approval: approval expired");

  // The long lifetime keeps each of the requests pending while the table is being filled. A short
  // one would free places and spoil the count.
  auto slow = NewHandler([] { return std::string(64, 'a'); }, source, nullptr, "", {}, {}, std::chrono::hours(1));
  std::vector<std::string> ids;
  for (size_t i = 0; i < kMaxPending; ++i) ids.push_back(approvalID(slow->requestStage(R"({"repoId":"/r","path":"a"})", false).text));
  // One request over the limit is refused, and the count below shows that no older request was
  // pushed out to make room.
  ToolResult refused = slow->requestStage(R"({"repoId":"/r","path":"a"})", false);
  EXPECT_EQ(refused.text, "mcp_approval: mcp.approval: too many pending approvals");
  EXPECT_EQ(slow->pendingCount(), kMaxPending);
  slow->Close();
  EXPECT_EQ(slow->pendingCount(), 0u);
  // Close() settles what was pending as expired, so an id handed out earlier gets that answer and
  // not "unknown approval".
  EXPECT_EQ(slow->resolveApproval(ids[0], true).error().Text(), "mcp.approval: approval expired");
  EXPECT_EQ(source->stages, 0);
}

TEST(Approvals, TearDownEndsTimersAndPromptsInFlight) {
  // A prompt that is never answered and timers an hour long: the handler
  // going away ends and joins them at once (ASan sees any thread left behind
  // touching it).
  ManualApprover user;
  auto source = std::make_shared<testing::FakeSource>();
  auto h = NewHandler([] { return std::string(64, 'a'); }, source, user.fn(), "", {}, {}, std::chrono::hours(1));
  ASSERT_FALSE(h->requestFetch(R"({"repoId":"/r"})").isError);
  ASSERT_FALSE(h->requestStage(R"({"repoId":"/r","path":"a"})", true).isError);
  {
    std::unique_lock lock(user.mu);
    // Both prompts must be open before the handler goes away, which also shows that one unanswered
    // prompt does not hold up the next.
    user.cv.wait(lock, [&] { return user.asked == 2; });
  }
  auto started = std::chrono::steady_clock::now();
  h.reset();
  // Two seconds is generous for joining threads but far below the hour on the timers, so a
  // teardown that waits for a timer fails.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  // Read without the lock, which is sound only because reset() has already joined the prompt
  // threads.
  EXPECT_EQ(user.gaveUp, 2);
  // A late answer finds nothing to run.
  user.give(true);
  EXPECT_EQ(source->fetches, 0);
  EXPECT_EQ(source->stages, 0);

  // Torn down while the HTTP request that files the approval is answered.
  ManualApprover other;
  {
    LoopbackServer s(other.fn(), std::chrono::hours(1));
    auto [filed, isErr] = s.call("git.fetch", R"({"repoId":"/r"})");
    ASSERT_FALSE(isErr) << filed;
  }
  // Whether the prompt opened before the server went down depends on timing, so the number asked
  // may be 0 or 1. What must hold is that each prompt that opened has also ended.
  EXPECT_EQ(other.gaveUp, other.asked);
}

TEST(Approvals, SettledTableKeepsAtMost128) {
  auto source = std::make_shared<testing::FakeSource>();
  auto h = NewHandler([] { return std::string(64, 'a'); }, source, nullptr, "", {}, {}, std::chrono::hours(1));
  std::vector<std::string> ids;
  // One more than the table holds. Each request is denied straight away, which moves it to the
  // settled table and keeps the pending limit out of play.
  for (int i = 0; i < 129; ++i) {
    ids.push_back(approvalID(h->requestFetch(R"({"repoId":"/r"})").text));
    ASSERT_TRUE(h->resolveApproval(ids.back(), false).ok());
  }
  int unknown = 0;
  // Each comparison adds 1 when the id has been forgotten. With 129 settled and 128 kept, exactly
  // one must be unknown; which one is not checked.
  for (const std::string& id : ids) unknown += h->resolveApproval(id, false).error().Text() == "mcp.approval: unknown approval";
  EXPECT_EQ(unknown, 1);
}

}  // namespace
}  // namespace fq::mcp
