// The agent client against the scripted agent on the protocol SDK, and its pure rules.
#include "acp/client.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <filesystem>

#include "testing/peers.h"
#include "testing/testing.h"

namespace fq::acp {
namespace {

using fq::testing::PeerEvents;
using fq::testing::TempDir;
using fq::testing::WaitUntil;

bool processGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = fq::testing::ScriptedAgent();
    std::filesystem::create_directories(repo_);
  }

  std::shared_ptr<Client> start(std::vector<std::string> extra = {}, const ctx::Context& c = ctx::Background(),
                                const std::string& version = "") {
    std::vector<std::string> args{peer_.Script, "--log", log_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto cl = Start(c, {}, peer_.Node, args, {"FQ_PEER_TOKEN=from-profile"}, repo_.string(), version);
    EXPECT_OK(cl);
    return cl.ok() ? *cl : nullptr;
  }

  // Initialize and a session, as every prompt needs.
  std::string open(Client& cl) {
    EXPECT_OK(cl.Initialize(ctx::Background()));
    auto s = cl.NewSession(ctx::Background());
    EXPECT_OK(s);
    return s.ok() ? s->ID : "";
  }

  // Runs a STEPS prompt and gives the peer's list of outcomes.
  json steps(Client& cl, const std::string& session, const json& list) {
    PromptResult out;
    EXPECT_OK(cl.Prompt(ctx::Background(), session, "STEPS " + list.dump(), nullptr, out));
    auto j = json::parse(out.Text, nullptr, false);
    return j.is_discarded() ? json::array() : j;
  }

  fq::testing::ScriptedPeer peer_;
  TempDir dir_;
  std::filesystem::path log_ = dir_ / "peer.log";
  TempDir repoBase_;
  TempDir outside_;
  std::filesystem::path repo_ = repoBase_ / "repo";
};

TEST_F(AgentTest, FullRoundStreamsUpdatesInOrderAndCloseLeavesNoProcess) {
  FQ_REQUIRE_PEER(peer_);
  auto cl = start();
  ASSERT_TRUE(cl);
  auto info = cl->Initialize(ctx::Background());
  ASSERT_OK(info);
  EXPECT_EQ(info->Name, "scripted");
  EXPECT_EQ(info->Title, "scripted");  // no title sent: the name
  EXPECT_EQ(info->Version, "1.2.3");
  ASSERT_EQ(info->AuthMethods.size(), 2u);
  EXPECT_EQ(info->AuthMethods[0].Type, "agent");
  EXPECT_EQ(info->AuthMethods[0].Description, "Sign in with a browser");
  EXPECT_EQ(info->AuthMethods[1].Type, "terminal");
  EXPECT_EQ(info->AuthMethods[1].Args, std::vector<std::string>{"--login"});

  auto init = PeerEvents(log_, "initialize");
  ASSERT_EQ(init.size(), 1u);
  const json& p = init[0]["params"];
  EXPECT_EQ(p["protocolVersion"], 1);
  EXPECT_EQ(p["clientCapabilities"]["fs"]["readTextFile"], true);
  EXPECT_EQ(p["clientCapabilities"]["fs"]["writeTextFile"], false);
  EXPECT_EQ(p["clientCapabilities"]["terminal"], false);
  EXPECT_EQ(p["clientInfo"], (json{{"name", "fernquill"}, {"title", "Fernquill"}, {"version", "0.0.0"}}));

  auto s = cl->NewSession(ctx::Background());
  ASSERT_OK(s);
  EXPECT_EQ(s->Model, "small");
  std::vector<std::pair<std::string, std::string>> models;
  for (const auto& m : s->Models) {
    EXPECT_EQ(m.ConfigID, "model");
    models.emplace_back(m.Value, m.Name);
  }
  EXPECT_EQ(models, (std::vector<std::pair<std::string, std::string>>{
                        {"small", "Fast / small"}, {"tiny", "Fast tiny"}, {"large", "Deep / large"}}));
  auto sessionNew = PeerEvents(log_, "session/new");
  ASSERT_EQ(sessionNew.size(), 1u);
  EXPECT_EQ(sessionNew[0]["params"]["cwd"], cl->Root());
  EXPECT_EQ(sessionNew[0]["params"]["mcpServers"], json::array());
  auto start = PeerEvents(log_, "start");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0]["cwd"], cl->Root());
  EXPECT_EQ(start[0]["env"]["FQ_PEER_TOKEN"], "from-profile");

  ASSERT_OK(cl->SetModel(ctx::Background(), s->ID, s->Models[2]));
  auto set = PeerEvents(log_, "set_config_option");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0]["params"], (json{{"sessionId", s->ID}, {"configId", "model"}, {"value", "large"}}));

  std::vector<std::string> seen;
  PromptResult out;
  ASSERT_OK(cl->Prompt(ctx::Background(), s->ID, "hello", [&](const Update& u) {
    seen.push_back(u.Kind + ":" + u.Text + ":" + u.Title + ":" + u.Status + ":" + u.ToolCallID);
  }, out));
  EXPECT_EQ(out.Text, "feat: scripted answer");
  EXPECT_EQ(out.StopReason, "end_turn");
  EXPECT_EQ(seen, (std::vector<std::string>{"thought:thinking:::", "tool::Read file:pending:t1",
                                            "tool:::completed:t1", "message:feat: scri:::", "plan::::",
                                            "message:pted answer:::", "usage::::"}));

  const int pid = cl->Pid();
  EXPECT_TRUE(cl->Alive());
  cl->Close();
  EXPECT_FALSE(cl->Alive());
  EXPECT_TRUE(processGone(pid));
  cl->Close();  // a second call returns at once
}

TEST_F(AgentTest, InitializeRefusesAnotherProtocolVersion) {
  FQ_REQUIRE_PEER(peer_);
  auto cl = start({"--version", "2"});
  ASSERT_TRUE(cl);
  auto info = cl->Initialize(ctx::Background());
  ASSERT_FALSE(info.ok());
  EXPECT_TRUE(ErrIs(info.error(), ErrProtocolVersion()));
  EXPECT_EQ(info.error().Text(), "agent does not support ACP v1");
}

TEST_F(AgentTest, SessionRefusedWithAuthCodeCountsAsSignInNeeded) {
  FQ_REQUIRE_PEER(peer_);
  auto cl = start({"--refuse-session"});
  ASSERT_TRUE(cl);
  ASSERT_OK(cl->Initialize(ctx::Background()));
  auto s = cl->NewSession(ctx::Background());
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(IsAuthRequired(s.error()));
  auto* rpc = s.error().As<RPCError>();
  ASSERT_NE(rpc, nullptr);
  EXPECT_EQ(rpc->Code, -32000);
}

TEST_F(AgentTest, ReadsStayInsideTheRepositoryAndTheScope) {
  FQ_REQUIRE_PEER(peer_);
  const auto& root = repo_;
  fq::testing::WriteFile(root / "src/a.c", "one\ntwo\nthree\n");
  fq::testing::WriteFile(root / "src/b.c", "b");
  fq::testing::WriteFile(root / ".git/config", "[remote] url = https://user:secret@host/x");
  fq::testing::WriteFile(root / "sub/.GIT/x", "x");
  fq::testing::WriteFile(root / "exact.bin", std::string(kMaxReadBytes, 'a'));
  fq::testing::WriteFile(root / "big.bin", std::string(kMaxReadBytes + 1, 'a'));
  fq::testing::WriteFile(outside_ / "secret.txt", "outside");
  std::filesystem::create_symlink(outside_ / "secret.txt", root / "link.txt");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

  auto cl = start();
  ASSERT_TRUE(cl);
  const std::string session = open(*cl);
  const std::string r = cl->Root();
  auto read = [&](const std::string& path, json extra = json::object()) {
    extra["path"] = path;
    return json{{"read", extra}};
  };
  const json ok3 = {{"ok", "two\nthree"}};
  struct readCase {
    json step;
    json want;
  };
  const std::vector<readCase> open = {
      {read(r + "/src/a.c", {{"line", 2}, {"limit", 2}}), ok3},
      {read(r + "/src/a.c", {{"line", 10}}), {{"ok", ""}}},
      {read(r + "/src/a.c", {{"limit", 0}}), {{"ok", "one\ntwo\nthree\n"}}},
      {read(r + "/src/../src/a.c", {{"line", 1}, {"limit", 1}}), {{"ok", "one"}}},
      {read("src/a.c"),
       {{"message", "Resource not found: path is outside the repository"},
        {"data", {{"error", "path is outside the repository"}}}}},
      {read(outside_.str() + "/secret.txt"), {{"data", {{"error", "path is outside the repository"}}}}},
      {read(r + "/link.txt"), {{"data", {{"error", "path is outside the repository"}}}}},
      {read(r + "/.git/config"), {{"data", {{"error", "path is outside the repository"}}}}},
      {read(r + "/sub/.GIT/x"), {{"data", {{"error", "path is outside the repository"}}}}},
      {read(r), {{"data", {{"error", "cannot read file"}}}}},
      {read(r + "/pipe"), {{"data", {{"error", "cannot read file"}}}}},
      {read(r + "/missing"), {{"data", {{"error", "cannot read file"}}}}},
      {read(r + "/big.bin"), {{"data", {{"error", "file is too large"}}}}},
  };
  json list = json::array();
  for (const auto& c : open) list.push_back(c.step);
  list.push_back(read(r + "/exact.bin", {{"line", 1}, {"limit", 1}}));
  json got = steps(*cl, session, list);
  ASSERT_EQ(got.size(), open.size() + 1);
  for (size_t i = 0; i < open.size(); ++i) {
    SCOPED_TRACE(open[i].step.dump());
    for (auto& [k, v] : open[i].want.items()) EXPECT_EQ(k == "data" ? got[i][k]["error"] : got[i][k], k == "data" ? v["error"] : v);
    // The protocol's own refusal, never a fault of the program's.
    if (!open[i].want.contains("ok")) {
      EXPECT_EQ(got[i]["code"], kResourceNotFound);
    }
  }
  EXPECT_EQ(got.back()["ok"].get<std::string>().size(), kMaxReadBytes);

  cl->SetReadRestriction({" .\\src\\a.c ", "..", "", "../x", "src/../../y"});
  got = steps(*cl, session,
              {read(r + "/src/a.c", {{"line", 2}, {"limit", 2}}), read(r + "/src/b.c"), read(r),
               read(r + "/.git/config")});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], ok3);
  EXPECT_EQ(got[1]["code"], kResourceNotFound);
  EXPECT_EQ(got[1]["message"], "Resource not found: path is outside the current request scope");
  EXPECT_EQ(got[1]["data"]["uri"], r + "/src/b.c");
  EXPECT_EQ(got[2]["data"]["error"], "path is outside the current request scope");
  EXPECT_EQ(got[3]["data"]["error"], "path is outside the repository");

  cl->SetReadRestriction({});
  got = steps(*cl, session, json::array({read(r + "/src/a.c")}));
  EXPECT_EQ(got[0]["data"]["error"], "path is outside the current request scope");
  cl->AllowRepoReads();
  got = steps(*cl, session, json::array({read(r + "/src/b.c")}));
  EXPECT_EQ(got[0], (json{{"ok", "b"}}));
}

TEST_F(AgentTest, WriteAndTerminalCallsAreRefused) {
  FQ_REQUIRE_PEER(peer_);
  auto cl = start();
  ASSERT_TRUE(cl);
  const std::string session = open(*cl);
  const std::vector<std::string> methods = {"fs/write_text_file", "terminal/create",  "terminal/kill",
                                            "terminal/output",    "terminal/release", "terminal/wait_for_exit"};
  json list = json::array();
  for (const auto& m : methods)
    list.push_back({{"call", m}, {"params", {{"sessionId", session}, {"path", "/x"}, {"content", "y"},
                                              {"terminalId", "t"}, {"command", "ls"}}}});
  json got = steps(*cl, session, list);
  ASSERT_EQ(got.size(), methods.size());
  for (size_t i = 0; i < methods.size(); ++i) {
    EXPECT_EQ(got[i]["code"], -32601) << methods[i];
    EXPECT_EQ(got[i]["data"], (json{{"method", methods[i]}})) << methods[i];
  }
}

TEST_F(AgentTest, PermissionAnswersAndTheirFallbacks) {
  FQ_REQUIRE_PEER(peer_);
  auto cl = start();
  ASSERT_TRUE(cl);
  const std::string session = open(*cl);
  const json allowReject = json::array({{{"optionId", "yes"}, {"name", "Allow"}, {"kind", "allow_once"}},
                                        {{"optionId", "no"}, {"name", "Reject"}, {"kind", "reject_once"}}});
  const json allowOnly = json::array({{{"optionId", "yes"}, {"name", "Allow"}, {"kind", "allow_once"}},
                                      {{"optionId", "always"}, {"name", "Always"}, {"kind", "allow_always"}}});
  // Nobody asked: the first reject option, else "cancelled".
  json got = steps(*cl, session, {{{"permission", {{"options", allowReject}}}}, {{"permission", {{"options", allowOnly}}}}});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["ok"], (json{{"outcome", "selected"}, {"optionId", "no"}}));
  EXPECT_EQ(got[1]["ok"], (json{{"outcome", "cancelled"}}));

  std::vector<PermissionRequest> asked;
  std::vector<std::string> answers = {"always", ""};
  cl->SetPermissionHandler([&](const ctx::Context&, const PermissionRequest& r) {
    asked.push_back(r);
    std::string a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  got = steps(*cl, session, {{{"permission", {{"title", "Edit"}, {"options", allowOnly}}}},
                             {{"permission", {{"options", allowReject}}}}});
  EXPECT_EQ(got[0]["ok"], (json{{"outcome", "selected"}, {"optionId", "always"}}));
  EXPECT_EQ(got[1]["ok"], (json{{"outcome", "selected"}, {"optionId", "no"}}));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Title, "Edit");
  EXPECT_EQ(asked[0].Kind, "execute");
  EXPECT_EQ(asked[0].Locations, std::vector<std::string>{"/tmp/x"});
  ASSERT_EQ(asked[0].Options.size(), 2u);
  EXPECT_EQ(asked[0].Options[1].ID, "always");
  EXPECT_EQ(asked[0].Options[1].Kind, "allow_always");
}

TEST_F(AgentTest, EndedRequestsFailInTheProtocolLayersForms) {
  FQ_REQUIRE_PEER(peer_);
  auto cl = start({"--wait-cancel"});
  ASSERT_TRUE(cl);
  const std::string session = open(*cl);

  auto c = ctx::WithCancel(ctx::Background());
  PromptResult out;
  Err err = cl->Prompt(c, session, "x", [&](const Update& u) {
    if (u.Kind == "thought") c.Cancel();
  }, out);
  auto* rpc = err.As<RPCError>();
  ASSERT_NE(rpc, nullptr) << err.Text();
  EXPECT_EQ(rpc->Code, -32800);
  EXPECT_EQ(rpc->Message, "Request cancelled");
  EXPECT_FALSE(ctx::IsContextError(err));

  err = cl->Prompt(ctx::WithTimeout(ctx::Background(), std::chrono::milliseconds(200)), session, "x", nullptr, out);
  rpc = err.As<RPCError>();
  ASSERT_NE(rpc, nullptr) << err.Text();
  EXPECT_EQ(rpc->Code, -32603);
  EXPECT_EQ(rpc->Data, (json{{"error", "context deadline exceeded"}}));

  // Our own cancel lets the agent end the turn itself.
  std::thread canceller([&] {
    WaitUntil([&] { return PeerEvents(log_, "prompt").size() == 3; });
    cl->Cancel(session);
  });
  err = cl->Prompt(ctx::Background(), session, "x", nullptr, out);
  canceller.join();
  EXPECT_TRUE(ErrIs(err, ErrPromptCancelled()));
  EXPECT_EQ(out.StopReason, "cancelled");
}

// An agent that dies mid-answer: the failure says so, with how it ended and
// its last words, keeps the text that arrived, and what it started in its
// group does not outlive it although nobody closed the client yet.
TEST_F(AgentTest, AgentExitingMidPromptSaysSoAndTakesItsGroup) {
  FQ_REQUIRE_PEER(peer_);
  auto cl = start({"--text-then-exit", "--grandchild", "--stderr", "fatal: the model quota is used up"});
  ASSERT_TRUE(cl);
  const std::string session = open(*cl);
  auto grand = PeerEvents(log_, "grandchild");
  ASSERT_EQ(grand.size(), 1u);
  const int grandchild = grand[0]["child"].get<int>();
  PromptResult out;
  Err err = cl->Prompt(ctx::Background(), session, "x", nullptr, out);
  ASSERT_TRUE(ErrIs(err, ErrAgentExited())) << err.Text();
  EXPECT_EQ(err.Text(), "agent exited (exit status 3): fatal: the model quota is used up");
  EXPECT_EQ(out.Text, "partial");
  EXPECT_FALSE(cl->Alive());
  EXPECT_TRUE(WaitUntil([&] { return processGone(grandchild); })) << "the agent's helper outlived it";
}

// Chunks of separate messages stay apart; the chunks of one message join
// whatever comes between them that is not a tool call.
TEST_F(AgentTest, SeparateMessagesStayApart) {
  FQ_REQUIRE_PEER(peer_);
  auto cl = start({"--warn", "This model may cause issues.", "--reply", "feat: one"});
  ASSERT_TRUE(cl);
  const std::string session = open(*cl);
  PromptResult out;
  ASSERT_OK(cl->Prompt(ctx::Background(), session, "x", nullptr, out));
  EXPECT_EQ(out.Messages, (std::vector<std::string>{"This model may cause issues.", "feat: one"}));
  EXPECT_EQ(out.Text, "This model may cause issues.\n\nfeat: one");

  auto plain = start({"--reply", "feat: two"});
  ASSERT_TRUE(plain);
  const std::string other = open(*plain);
  ASSERT_OK(plain->Prompt(ctx::Background(), other, "x", nullptr, out));
  EXPECT_EQ(out.Messages, std::vector<std::string>{"feat: two"}) << "a plan between chunks splits nothing";

  // What the agent writes after a tool call is a turn of its own, even
  // without message ids.
  auto narrating = start({"--narrate", "Let me read the diff.", "--reply", "feat: three"});
  ASSERT_TRUE(narrating);
  const std::string third = open(*narrating);
  ASSERT_OK(narrating->Prompt(ctx::Background(), third, "x", nullptr, out));
  EXPECT_EQ(out.Messages, (std::vector<std::string>{"Let me read the diff.", "feat: three"}));
}

TEST_F(AgentTest, CloseAndTheStartContextEndTheWholeProcessTree) {
  FQ_REQUIRE_PEER(peer_);
  auto c = ctx::WithCancel(ctx::Background());
  auto cl = start({"--grandchild"}, c);
  ASSERT_TRUE(cl);
  ASSERT_OK(cl->Initialize(ctx::Background()));  // the grandchild is logged before the first answer
  auto grand = PeerEvents(log_, "grandchild");
  ASSERT_EQ(grand.size(), 1u);
  const int child = cl->Pid();
  const int grandchild = grand[0]["child"].get<int>();
  EXPECT_FALSE(processGone(grandchild));
  c.Cancel();
  EXPECT_TRUE(WaitUntil([&] { return !cl->Alive(); }));
  EXPECT_TRUE(processGone(child));
  // The grandchild was reparented; its new parent reaps it a moment later.
  EXPECT_TRUE(WaitUntil([&] { return processGone(grandchild); }));

  // One that left the group (a session of its own) while the agent lives.
  auto cl2 = start({"--escaped-grandchild"});
  ASSERT_TRUE(cl2);
  ASSERT_OK(cl2->Initialize(ctx::Background()));
  auto escaped = PeerEvents(log_, "escaped");
  ASSERT_EQ(escaped.size(), 1u);
  const int holder = escaped[0]["child"].get<int>();
  cl2->Close();
  EXPECT_TRUE(WaitUntil([&] { return processGone(holder); })) << "the process that left the group outlived the agent";
}

// The client owns every task it starts: once it is destroyed nothing runs
// that could touch it or what its handlers point at, even with a permission
// question unanswered and the error stream held open by a process that left
// the agent's group.
TEST_F(AgentTest, DestroyingTheClientJoinsItsTasksWithWorkInFlight) {
  FQ_REQUIRE_PEER(peer_);
  auto cl = start({"--orphaned-holder"});
  ASSERT_TRUE(cl);
  const std::string session = open(*cl);
  auto orphan = PeerEvents(log_, "orphan");
  ASSERT_EQ(orphan.size(), 1u);
  const int holder = orphan[0]["child"].get<int>();

  struct probe {
    std::atomic<bool> asked{false};
    std::atomic<bool> inside{false};
    std::string title;
  };
  auto p = std::make_unique<probe>();
  cl->SetPermissionHandler([q = p.get()](const ctx::Context& c, const PermissionRequest& r) {
    q->inside = true;
    q->asked = true;
    (void)c.Sleep(std::chrono::seconds(300));  // a user who never answers
    // Slow to let go, so a task left running shows after the destructor.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    q->title = r.Title;  // freed memory if the task outlived the client
    q->inside = false;
    return std::string();
  });
  auto pc = ctx::WithCancel(ctx::Background());
  std::thread prompter([&] {
    PromptResult out;
    (void)cl->Prompt(pc, session, "STEPS " + json::array({{{"permission", {{"title", "Run"}}}}}).dump(), nullptr, out);
  });
  ASSERT_TRUE(WaitUntil([&] { return p->asked.load(); }));
  pc.Cancel();
  prompter.join();
  ASSERT_TRUE(p->inside);

  const auto t0 = std::chrono::steady_clock::now();
  cl.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_FALSE(p->inside) << "the permission task still runs after the client is gone";
  EXPECT_EQ(p->title, "Run");
  p.reset();
  EXPECT_FALSE(processGone(holder)) << "the stream holder is no longer the agent's descendant";
  ::kill(holder, SIGKILL);
}

// A callback that closes its own client: the task it runs on cannot be joined
// by that Close, but it is by the client's end, so nothing the callback holds
// outlives the client.
TEST_F(AgentTest, ClosingFromACallbackLeavesNoTaskBehind) {
  FQ_REQUIRE_PEER(peer_);
  auto cl = start();
  ASSERT_TRUE(cl);
  const std::string session = open(*cl);
  struct held {
    std::atomic<bool> closed{false};
  };
  auto h = std::make_shared<held>();
  std::weak_ptr<held> watch = h;
  cl->SetPermissionHandler([h, raw = cl.get()](const ctx::Context&, const PermissionRequest&) {
    raw->Close();
    h->closed = true;
    // Still busy when the prompt has failed and the client is let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return std::string();
  });
  h.reset();
  PromptResult out;
  Err err = cl->Prompt(ctx::Background(), session,
                       "STEPS " + json::array({{{"permission", {{"title", "Run"}}}}}).dump(), nullptr, out);
  EXPECT_TRUE(err);
  auto alive = watch.lock();
  ASSERT_TRUE(alive);
  EXPECT_TRUE(WaitUntil([&] { return alive->closed.load(); }));
  alive.reset();
  cl.reset();
  EXPECT_TRUE(watch.expired()) << "the callback's task outlived the client";
}

TEST(AgentStart, RefusesBlankValuesAndMissingPrograms) {
  TempDir dir;
  struct startCase {
    std::string command, cwd, want;
  };
  const std::vector<startCase> cases = {
      {" ", dir.str(), "agent command is empty"},
      {"node", "  ", "agent cwd is empty"},
      {"fq-no-such-agent", dir.str(), "start agent: exec: \"fq-no-such-agent\": executable file not found in $PATH"},
  };
  for (const auto& c : cases) {
    auto cl = Start(ctx::Background(), {}, c.command, {}, {}, c.cwd, "");
    ASSERT_FALSE(cl.ok()) << c.command;
    EXPECT_EQ(cl.error().Text(), c.want);
  }
}

// A shell stands in for an agent where the test needs exact bytes on the wire.
TEST(AgentWire, SkipsMalformedLinesAndChecksTheVersion) {
  TempDir dir;
  const std::string script =
      "read line; printf 'not json\\n[1,2]\\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":2}}\\n'; "
      "echo oops >&2; cat >/dev/null";
  auto cl = Start(ctx::Background(), {}, "sh", {"-c", script}, {}, dir.str(), "");
  ASSERT_OK(cl);
  auto info = (*cl)->Initialize(ctx::Background());
  ASSERT_FALSE(info.ok());
  EXPECT_TRUE(ErrIs(info.error(), ErrProtocolVersion()));
  EXPECT_TRUE(WaitUntil([&] { return (*cl)->StderrTail() == "oops"; }));
}

// The error answer's code is the peer's to choose; one that is no integer an
// int holds must fail the call, not the process.
TEST(AgentWire, ErrorAnswersWithOddCodesFailTheCall) {
  TempDir dir;
  const std::pair<std::string, int> cases[] = {
      {R"("x")", -32603}, {"null", -32603}, {"1e40", -32603}, {"4294967296", -32603}, {"-32602", -32602},
  };
  for (const auto& [code, want] : cases) {
    SCOPED_TRACE(code);
    const std::string script = "read line; printf '%s\\n' '{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":" + code +
                               ",\"message\":\"m\"}}'; cat >/dev/null";
    auto cl = Start(ctx::Background(), {}, "sh", {"-c", script}, {}, dir.str(), "");
    ASSERT_OK(cl);
    auto info = (*cl)->Initialize(ctx::WithTimeout(ctx::Background(), std::chrono::seconds(60)));
    ASSERT_FALSE(info.ok());
    auto* rpc = info.error().As<RPCError>();
    ASSERT_NE(rpc, nullptr) << info.error().Text();
    EXPECT_EQ(rpc->Code, want);
    EXPECT_EQ(rpc->Message, "m");
    (*cl)->Close();
  }
}

// Shell agents that break the framing: each answers "initialize" with one
// line the client must survive, and must not leave running.
TEST(AgentWire, RefusesLinesTooDeepOrTooLongAndEndsTheAgent) {
  TempDir dir;
  // printf repeats its format for every argument; seq gives n of them.
  auto repeat = [](const std::string& s, int n) {
    return "printf '" + s + "%.0s' $(seq " + std::to_string(n) + ")";
  };
  const std::string answer = "read line; printf '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":'; ";
  struct wireCase {
    std::string name, script;
    std::string error;  // the failure's data; empty: the line is read
    bool ends;
  };
  const std::vector<wireCase> cases = {
      // 200,000 levels: deep enough to overflow any stack while copied.
      {"deep",
       answer + "head -c 200000 /dev/zero | tr '\\0' '['; head -c 200000 /dev/zero | tr '\\0' ']'; echo '}'; "
                "cat >/dev/null",
       "agent message nested deeper than 256 levels", true},
      // The envelope's object and 255 arrays: at the limit, read as usual.
      {"at the limit", answer + repeat("[", 255) + "; " + repeat("]", 255) + "; echo '}'; cat >/dev/null", "", false},
      {"long", answer + "head -c 17000000 /dev/zero | tr '\\0' x; cat >/dev/null",
       "agent message longer than 16 MiB", true},
      // Below the limit a long line is still an answer.
      {"long but whole",
       "read line; printf '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":2,\"pad\":\"'; "
       "head -c 12000000 /dev/zero | tr '\\0' x; echo '\"}}'; cat >/dev/null",
       "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cl = Start(ctx::Background(), {}, "sh", {"-c", c.script}, {}, dir.str(), "");
    ASSERT_OK(cl);
    // A ceiling for a client that would wait for ever.
    auto info = (*cl)->Initialize(ctx::WithTimeout(ctx::Background(), std::chrono::seconds(60)));
    ASSERT_FALSE(info.ok());
    if (c.error.empty()) {
      EXPECT_TRUE(ErrIs(info.error(), ErrProtocolVersion())) << info.error().Text();
    } else {
      auto* rpc = info.error().As<RPCError>();
      ASSERT_NE(rpc, nullptr) << info.error().Text();
      EXPECT_EQ(rpc->Code, -32603);
      EXPECT_EQ(rpc->Data, (json{{"error", c.error}}));
    }
    const int pid = (*cl)->Pid();
    if (c.ends) {
      EXPECT_TRUE(WaitUntil([&] { return !(*cl)->Alive(); }));
      EXPECT_TRUE(WaitUntil([&] { return processGone(pid); }));
      // Later requests fail at once, for the same reason.
      auto again = (*cl)->NewSession(ctx::Background());
      ASSERT_FALSE(again.ok());
      EXPECT_NE(again.error().Text().find(c.error), std::string::npos) << again.error().Text();
    } else {
      EXPECT_TRUE((*cl)->Alive());
    }
    (*cl)->Close();
  }
}

// A request too deep to be read still gets its answer before the agent is
// ended; a reader in a session of its own outlives the agent to record it.
TEST(AgentWire, AnswersARefusedRequestByItsID) {
  TempDir dir;
  const std::string out = (dir / "reply").string();
  const std::string script =
      "read line; exec 3<&0; setsid sh -c 'touch \"$0.ready\"; exec head -n 1 >\"$0\"' \"$1\" <&3 & "
      "while [ ! -e \"$1.ready\" ]; do sleep 0.01; done; "
      "printf '{\"jsonrpc\":\"2.0\",\"id\":\"deep-1\",\"method\":\"fs/read_text_file\",\"params\":{\"path\":'; "
      "head -c 1000 /dev/zero | tr '\\0' '['; echo '}}'; exec sleep 300";
  auto cl = Start(ctx::Background(), {}, "sh", {"-c", script, "sh", out}, {}, dir.str(), "");
  ASSERT_OK(cl);
  auto info = (*cl)->Initialize(ctx::WithTimeout(ctx::Background(), std::chrono::seconds(60)));
  ASSERT_FALSE(info.ok());
  EXPECT_TRUE(WaitUntil([&] { return !(*cl)->Alive(); }));
  json reply;
  ASSERT_TRUE(WaitUntil([&] {
    reply = json::parse(fq::testing::ReadFile(out), nullptr, false);
    return reply.is_object();
  }));
  EXPECT_EQ(reply["id"], "deep-1");
  EXPECT_EQ(reply["error"]["code"], -32600);
  EXPECT_EQ(reply["error"]["data"], (json{{"error", "agent message nested deeper than 256 levels"}}));
  (*cl)->Close();
}

TEST(AgentRules, NestingIsCountedOutsideStrings) {
  struct depthCase {
    std::string text;
    int limit;
    bool deeper;
  };
  const std::vector<depthCase> cases = {
      {R"({"a":[1,{"b":2}]})", 3, false},
      {R"({"a":[1,{"b":2}]})", 2, true},
      {R"({"s":"[[[[{{{{"})", 1, false},
      {R"({"s":"\"[[[["})", 1, false},  // an escaped quote does not end the string
      {R"({"s":"\\"}, [[[[)", 1, true},  // an escaped backslash does
      {"]]]][[[[", 3, true},                 // stray closers hide nothing
      {"", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(nestedDeeperThan(c.text, c.limit), c.deeper) << c.text;
}

TEST(AgentRules, ModelDisplayNames) {
  struct nameCase {
    std::string group, name, want;
  };
  const std::vector<nameCase> cases = {
      {"", "small", "small"},         {"Fast", "small", "Fast / small"}, {" fast ", " Fast ", "Fast"},
      {"fast", "Fast small", "Fast small"}, {"Fast", "", "Fast"},          {"Deep", "large", "Deep / large"},
  };
  for (const auto& c : cases) EXPECT_EQ(modelDisplayName(c.group, c.name), c.want) << c.group << "|" << c.name;
}

TEST(AgentRules, ModelSelectorIsTheFirstModelSelect) {
  EXPECT_TRUE(sessionModels(nullptr).Models.empty());
  auto withOptions = [](json opts) { return json{{"sessionId", "s"}, {"configOptions", std::move(opts)}}; };
  EXPECT_TRUE(sessionModels(withOptions(json::array({{{"id", "mode"}, {"type", "select"}, {"category", "mode"}}})))
                  .Models.empty());
  const json opts = json::array({
      {{"id", "flag"}, {"type", "boolean"}, {"category", "model"}, {"currentValue", true}},
      {{"id", "models"}, {"type", "select"}, {"currentValue", "b"},
       {"options", json::array({{{"value", "a"}, {"name", "A"}, {"description", "first"}}, {{"value", "b"}, {"name", "B"}}})}},
      {{"id", "model"}, {"type", "select"}, {"currentValue", "z"}, {"options", json::array()}},
  });
  Session s = sessionModels(withOptions(opts));
  EXPECT_EQ(s.Model, "b");
  ASSERT_EQ(s.Models.size(), 2u);
  EXPECT_EQ(s.Models[0].ConfigID, "models");
  EXPECT_EQ(s.Models[0].Description, "first");
  EXPECT_EQ(s.Models[1].Description, "");
}

// Agents that answer with the session's model list rather than a selector
// among the configuration options; the selector wins where both are given.
TEST(AgentRules, ModelListOfTheSessionAnswer) {
  const json list = {{"availableModels", json::array({{{"modelId", "opus"}, {"name", "Opus"}, {"description", "deep"}},
                                                       {{"modelId", "haiku"}, {"name", "Haiku"}},
                                                       {{"name", "no id"}}})},
                     {"currentModelId", "haiku"}};
  Session s = sessionModels(json{{"sessionId", "s"}, {"models", list}});
  ASSERT_EQ(s.Models.size(), 2u);
  EXPECT_EQ(s.Models[0].Value, "opus");
  EXPECT_EQ(s.Models[0].Name, "Opus");
  EXPECT_EQ(s.Models[0].Description, "deep");
  EXPECT_EQ(s.Models[0].ConfigID, "") << "chosen with session/set_model";
  EXPECT_EQ(s.Model, "haiku");

  const json selector = json::array(
      {{{"id", "model"}, {"type", "select"}, {"currentValue", "x"}, {"options", json::array({{{"value", "x"}, {"name", "X"}}})}}});
  s = sessionModels(json{{"configOptions", selector}, {"models", list}});
  ASSERT_EQ(s.Models.size(), 1u);
  EXPECT_EQ(s.Models[0].ConfigID, "model");
  EXPECT_TRUE(sessionModels(json{{"models", {{"availableModels", "none"}}}}).Models.empty());
}

TEST(AgentRules, SessionUpdatesMapByKind) {
  struct updateCase {
    json update;
    std::optional<std::string> want;  // kind|text|title|status|id
  };
  const std::vector<updateCase> cases = {
      {{{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", "hi"}}}}, "message|hi|||"},
      {{{"sessionUpdate", "user_message_chunk"}, {"content", {{"type", "text"}, {"text", "echo"}}}}, "message|echo|||"},
      {{{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "image"}, {"data", "x"}}}}, "message||||"},
      {{{"sessionUpdate", "agent_thought_chunk"}, {"content", {{"type", "text"}, {"text", "hm"}}}}, "thought|hm|||"},
      {{{"sessionUpdate", "tool_call"}, {"toolCallId", "t"}, {"title", "T"}, {"status", "pending"}}, "tool||T|pending|t"},
      {{{"sessionUpdate", "tool_call_update"}, {"toolCallId", "t"}}, "tool||||t"},
      {{{"sessionUpdate", "plan"}, {"entries", json::array()}}, "plan||||"},
      {{{"sessionUpdate", "usage_update"}, {"used", 1}, {"size", 2}}, "usage||||"},
      {{{"sessionUpdate", "current_mode_update"}, {"currentModeId", "x"}}, std::nullopt},
      {{{"sessionUpdate", "available_commands_update"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto u = updateOf(c.update);
    if (!c.want) {
      EXPECT_FALSE(u) << c.update.dump();
      continue;
    }
    ASSERT_TRUE(u) << c.update.dump();
    EXPECT_EQ(u->Kind + "|" + u->Text + "|" + u->Title + "|" + u->Status + "|" + u->ToolCallID, *c.want);
  }
}

TEST(AgentRules, AuthRequiredRecognition) {
  struct authCase {
    Err err;
    bool want;
  };
  const std::vector<authCase> cases = {
      {nullptr, false},
      {Wrap("authenticate", ErrAuthRequired()), true},
      {NewRPCError(-32000, "nope"), true},
      {NewRPCError(-32603, "Authentication Required for this"), true},
      {NewRPCError(-32603, "Internal error", json{{"error", "auth_required"}}), false},
      {NewError("agent said AUTH_REQUIRED"), true},
      {NewError("timeout"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAuthRequired(c.err), c.want) << c.err.Text();
}

TEST(AgentRules, TailKeepsTheLastBytesAndEnvEntriesReplaceByName) {
  tailBuffer t;
  t.Write(std::string(1000, 'a'));
  t.Write(std::string(4000, 'b'));
  const std::string s = t.String();
  ASSERT_EQ(s.size(), 4096u);
  EXPECT_EQ(s.substr(0, 96), std::string(96, 'a'));
  EXPECT_EQ(s.back(), 'b');

  EXPECT_EQ(mergeEnv({"PATH=/bin", "key=1", "HOME=/h"}, {"KEY=2", "key=3", "NEW=x"}),
            (std::vector<std::string>{"PATH=/bin", "key=3", "HOME=/h", "KEY=2", "NEW=x"}));
}

}  // namespace
}  // namespace fq::acp
