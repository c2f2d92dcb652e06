// Agent set-up: detection over search paths of stub programs, probes and
// sign-in against the scripted agent and against agents that misbehave.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/secrets_fake.h"
#include "service/agent/ai_fixture_test.h"

namespace fq::service {
namespace {

using fq::testing::PeerEvents;
using testsupport::AIFeatureTest;
namespace fs = std::filesystem;

// Writes a script that exits at once. Detection wants an executable file, so the mode set at the
// end matters: the "goose" file below goes without it and is never reported.
void stubProgram(const fs::path& p) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the script is complete
  // on disk before its mode is set.
  std::ofstream(p) << "#!/bin/sh\nexit 0\n";
  ::chmod(p.c_str(), 0755);
}

// Creating a link fails when its folder is missing or its name is taken, so the folders are made
// first and a test can use each link path only once.
void linkTo(const fs::path& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

// Each case sets PATH, runs detection and flattens every agent to "id command args". The lists are
// compared whole, so the order of the results is tested as well as their content.
TEST(AIAgentDetection, SearchPathTable) {
  fq::testing::TempDir t;
  const fs::path bin1 = t / "bin1", bin2 = t / "bin2", other = t / "other", empty = t / "empty";
  fs::create_directories(empty);
  stubProgram(bin1 / "cursor-agent");
  // The bare "agent" of the Cursor package lives in a folder named after it.
  stubProgram(t / "opt" / "cursor-agent" / "bin" / "agent");
  // The link's own path, bin1/agent, says nothing of Cursor; only its target does. Detection must
  // follow the link to accept it, yet the expected command is the link path and not the target.
  linkTo(t / "opt" / "cursor-agent" / "bin" / "agent", bin1 / "agent");
  stubProgram(bin1 / "claude-code-acp");
  // Two names now lead to one file. The expected lists hold a single claude-agent entry under this
  // name, which shows that duplicates are judged by the resolved file.
  linkTo(bin1 / "claude-code-acp", bin1 / "claude-agent-acp");
  stubProgram(bin2 / "gemini");
  stubProgram(bin2 / "opencode");
  stubProgram(other / "agent");
  // A new file gets no execute permission, so "goose" sits in bin2 to prove that a matching name
  // alone is not enough.
  std::ofstream(bin2 / "goose") << "not executable\n";

  struct detectCase {
    std::string name, path;
    std::vector<std::string> ids;  // "id command-path args..."
  };
  const std::string b1 = bin1.string(), b2 = bin2.string();
  // The second and fourth cases expect the same list although bin1 and bin2 trade places: PATH
  // decides which file a name resolves to, not the order of the results. In the fourth, "agent" is
  // found in bin1 before the unrelated one in other.
  const std::vector<detectCase> cases = {
      {"nothing installed", empty.string(), {}},
      {"table order, shared ids, symlinked duplicate",
       b1 + ":" + b2,
       {"opencode " + b2 + "/opencode acp", "cursor " + b1 + "/cursor-agent acp", "cursor " + b1 + "/agent acp",
        "claude-agent " + b1 + "/claude-agent-acp", "gemini " + b2 + "/gemini --experimental-acp"}},
      {"an agent program elsewhere is not Cursor's", other.string(), {}},
      {"first folder on the path wins", b2 + ":" + b1 + ":" + other.string(),
       {"opencode " + b2 + "/opencode acp", "cursor " + b1 + "/cursor-agent acp", "cursor " + b1 + "/agent acp",
        "claude-agent " + b1 + "/claude-agent-acp", "gemini " + b2 + "/gemini --experimental-acp"}},
      {"relative folders are never searched", "bin1:" + empty.string(), {}},
  };
  // One object serves all cases, so the differing results also show that PATH is read at each call
  // and not once at construction.
  auto ai = NewAI(nullptr, {}, logging::Logger{}, "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fq::testing::ScopedEnv path("PATH", c.path.c_str());
    std::vector<std::string> got;
    for (const auto& a : ai->DetectAgents()) {
      std::string line = a.ID + " " + a.Command;
      for (const auto& arg : a.Args) line += " " + arg;
      got.push_back(line);
    }
    EXPECT_EQ(got, c.ids);
  }
  // The lambda keeps the changed PATH to this one call. With only bin1 searched, the two Cursor
  // programs come first and the Claude one is third, hence index 2 below.
  const auto names = [&] {
    fq::testing::ScopedEnv path("PATH", b1.c_str());
    return ai->DetectAgents();
  }();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2].Name, "Claude Code");
}

// A program counts as Cursor's by its own file name or by a folder named cursor-agent, judged
// after links are resolved: l1 passes only through its target. A longer name such as
// cursor-agent-old does not match.
TEST(AIAgentDetection, CursorCheckAndDedupeKey) {
  fq::testing::TempDir t;
  stubProgram(t / "x" / "cursor-agent");
  stubProgram(t / "cursor-agent" / "agent");
  stubProgram(t / "y" / "agent");
  linkTo(t / "x" / "cursor-agent", t / "l1");
  EXPECT_TRUE(isCursorCLI((t / "x" / "cursor-agent").string()));
  EXPECT_TRUE(isCursorCLI((t / "cursor-agent" / "agent").string()));
  EXPECT_TRUE(isCursorCLI((t / "l1").string()));
  EXPECT_FALSE(isCursorCLI((t / "y" / "agent").string()));
  EXPECT_FALSE(isCursorCLI("/nowhere/cursor-agent-old"));
  // The key is the resolved program path, a NUL, then the arguments joined by NULs, so {"a", "b"}
  // and {"a b"} cannot give the same key. The length 4 is spelled out because a plain literal
  // would end at its first NUL.
  const std::string key = agentDedupeKey((t / "l1").string(), {"a", "b"});
  EXPECT_EQ(key, fs::canonical(t / "x" / "cursor-agent").string() + std::string("\0a\0b", 4));
  // A path that cannot be resolved is used as given. The NUL after the path stays even without
  // arguments: ten characters and one NUL make 11.
  EXPECT_EQ(agentDedupeKey("/nowhere/x", {}), std::string("/nowhere/x\0", 11));
}

// A link is kept only if it is http or https and has no space or control character. The file and
// javascript rows fail on the scheme, the next three on a single character.
TEST(AIAgentDetection, SignInLinks) {
  struct linkCase {
    std::string link;
    bool kept;
  };
  const std::vector<linkCase> cases = {
      {"https://example.com/keys", true},
      {"http://example.com/a?b=c", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://example.com/a b", false},
      {"https://example.com/\x01", false},
      {"https://example.com/\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(safeSignInLink(c.link), c.kept) << c.link;
}

class AIAgentsTest : public AIFeatureTest {
 protected:
  // The script comes first because peer.Node is the program that runs it, and the log path lets
  // PeerEvents read back what the agent saw. The same extras give the same command line, which the
  // saved-profile test depends on.
  std::vector<std::string> agentArgs(std::vector<std::string> extra) {
    std::vector<std::string> args{peer.Script, "--log", log.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
};

// The saved profile names the same program but has no arguments, so the command line probed here
// is not that profile's and its secret must stay out of the agent's environment.
TEST_F(AIAgentsTest, ProbeReportsModelsAndSignInMethods) {
  FQ_REQUIRE_PEER(peer);
  fq::testing::TempDir home;
  // The file lies in the folder the probe's agent starts in, so a refused read below cannot be put
  // down to the path being outside that folder.
  std::ofstream(home / "private.txt") << "not for the agent\n";
  fq::testing::ScopedEnv h("HOME", home.path().c_str());
  ASSERT_OK(cfg->Update([&](config::Settings& st) {
    st.AI.Enabled = true;
    st.AI.Profiles = {config::AgentProfile{"p1", "P", peer.Node, {}, "", {"FQ_PEER_SECRET"}}};
    return Err();
  }).second);
  auto secrets = std::make_shared<platform::FakeSecrets>();
  // The store key ends in the profile's ID and the variable's name, so it must agree with the
  // profile saved above.
  ASSERT_OK(secrets->Set("fernquill.ai.p1.FQ_PEER_SECRET", "from-the-profile"));
  ai->SetSecretStore(secrets);

  // The spaces around the command check that it is trimmed before the program is started.
  auto p = ai->Probe(ctx::Background(), "  " + peer.Node + " ",
                     agentArgs({"--link-methods", "--read-at-session", (home / "private.txt").string()}));
  ASSERT_OK(p);
  EXPECT_EQ(p->Name, "scripted");
  EXPECT_EQ(p->Title, "scripted");
  EXPECT_EQ(p->Version, "1.2.3");
  EXPECT_FALSE(p->NeedsAuth);
  ASSERT_EQ(p->Models.size(), 3u);
  EXPECT_EQ(p->Models[0].ConfigID, "model");
  EXPECT_EQ(p->Models[0].Value, "small");
  EXPECT_EQ(p->Models[2].Value, "large");
  EXPECT_EQ(p->Models[2].Description, "slow");
  EXPECT_EQ(p->Current, "small");
  ASSERT_EQ(p->Auth.size(), 4u);
  EXPECT_EQ(p->Auth[1].Type, "terminal");
  EXPECT_EQ(p->Auth[1].Args, std::vector<std::string>{"--login"});
  EXPECT_EQ(p->Auth[2].Type, "env_var");
  EXPECT_EQ(p->Auth[2].Link, "https://example.com/keys");
  EXPECT_EQ(p->Auth[2].Env, std::vector<std::string>{"FQ_AGENT_KEY"});
  EXPECT_EQ(p->Auth[3].ID, "file-key");
  EXPECT_EQ(p->Auth[3].Link, "") << "only web links are offered to be opened";
  // The drop must be logged, but without the link itself, so the entry is searched for the scheme
  // too.
  const std::string dropped = logs->find("ai sign-in link dropped");
  EXPECT_NE(dropped, "");
  EXPECT_EQ(dropped.find("file:"), std::string::npos) << dropped;
  EXPECT_NE(logs->find("ai agent probed agent=scripted models=3 auth=4"), "");

  auto start = PeerEvents(log, "start");
  ASSERT_EQ(start.size(), 1u);
  // The temporary folder's path may contain links while a process reports its working folder
  // resolved, so the expected side is made canonical.
  EXPECT_EQ(start[0]["cwd"], fs::canonical(home.path()).string());
  EXPECT_FALSE(start[0]["env"].contains("FQ_PEER_SECRET")) << "a probe passes no profile secrets";
  auto read = PeerEvents(log, "read");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_FALSE(read[0].contains("ok")) << "a probe's agent reads nothing, not even in its own folder";
  // The probe's agent is gone when it returns.
  const int pid = start[0]["pid"].get<int>();
  // Signal 0 delivers nothing and only asks whether the process exists. An exited child that
  // nobody has waited for still answers, so this also shows that it was reaped.
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return ::kill(pid, 0) != 0; }));
}

// Test connection and sign-in of a saved profile start its agent as its
// prompts do, with the profile's secrets; the same program with other
// arguments is not that profile and gets none. An agent that lists its
// models in the session's model list shows them.
TEST_F(AIAgentsTest, ProbeAndSignInOfASavedProfileCarryItsSecrets) {
  FQ_REQUIRE_PEER(peer);
  const std::vector<std::string> args = agentArgs({"--models-list"});
  ASSERT_OK(cfg->Update([&](config::Settings& st) {
    st.AI.Enabled = true;
    // Another profile stands first, so the lookup has to search by command line instead of taking
    // the first entry.
    st.AI.Profiles = {config::AgentProfile{"other", "O", "other-agent", {}, "", {}},
                      config::AgentProfile{"p1", "P", peer.Node, args, "", {"FQ_PEER_SECRET"}}};
    return Err();
  }).second);
  auto secrets = std::make_shared<platform::FakeSecrets>();
  ASSERT_OK(secrets->Set("fernquill.ai.p1.FQ_PEER_SECRET", "from-the-profile"));
  ai->SetSecretStore(secrets);

  // The trailing space shows that the command is trimmed before it is compared with the saved
  // profile.
  auto p = ai->Probe(ctx::Background(), peer.Node + " ", args);
  ASSERT_OK(p);
  ASSERT_EQ(p->Models.size(), 2u);
  EXPECT_EQ(p->Models[1].Value, "m-large");
  EXPECT_EQ(p->Models[1].Name, "Large");
  EXPECT_EQ(p->Current, "m-small");
  ASSERT_OK(ai->Authenticate(ctx::Background(), peer.Node, args, "login"));
  // Without "--models-list" the arguments differ from the saved ones, so this third start must
  // carry no secret.
  ASSERT_OK(ai->Probe(ctx::Background(), peer.Node, agentArgs({})));

  auto start = PeerEvents(log, "start");
  ASSERT_EQ(start.size(), 3u);
  EXPECT_EQ(start[0]["env"]["FQ_PEER_SECRET"], "from-the-profile") << "probe";
  EXPECT_EQ(start[1]["env"]["FQ_PEER_SECRET"], "from-the-profile") << "sign-in";
  EXPECT_FALSE(start[2]["env"].contains("FQ_PEER_SECRET")) << "another command line";
}

// A row without a code expects success; the others expect an error kind and an operation. The
// operation tells how far the probe got: "ai.probe" before any start, then ".start", then
// ".initialize".
TEST_F(AIAgentsTest, ProbeOutcomes) {
  FQ_REQUIRE_PEER(peer);
  struct probeCase {
    std::string name, command;
    std::vector<std::string> args;
    std::optional<apperr::Kind> code;
    std::string op;
    bool needsAuth = false;
    // Long enough that a slow machine does not fail the ordinary rows. The silent row has to wait
    // out its whole limit, so it sets a short one.
    std::chrono::milliseconds limit{30'000};
  };
  const std::vector<probeCase> cases = {
      {"sign-in needed", peer.Node, agentArgs({"--refuse-session"}), std::nullopt, "", true},
      {"another protocol version", peer.Node, agentArgs({"--version", "2"}), apperr::Kind::AIProtocol, "ai.probe.initialize"},
      {"blank command", "  ", {}, apperr::Kind::AIUnconfigured, "ai.probe"},
      {"missing program", "/nowhere/agent", {}, apperr::Kind::AIProtocol, "ai.probe.start"},
      {"silent", "sh", {"-c", "cat >/dev/null"}, apperr::Kind::AITimeout, "ai.probe.initialize", false,
       std::chrono::milliseconds(1500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ai->probeLimit = c.limit;
    auto p = ai->Probe(ctx::Background(), c.command, c.args);
    if (!c.code) {
      ASSERT_OK(p);
      // A refused session is a result and not an error. No session means no models and no current
      // one, while the name and the sign-in methods are still reported.
      EXPECT_EQ(p->NeedsAuth, c.needsAuth);
      EXPECT_TRUE(p->Models.empty());
      EXPECT_EQ(p->Current, "");
      EXPECT_EQ(p->Auth.size(), 2u);
      EXPECT_EQ(p->Name, "scripted");
      continue;
    }
    ASSERT_FALSE(p.ok());
    EXPECT_TRUE(apperr::Is(p.error(), *c.code)) << p.error().Text();
    EXPECT_EQ(apperr::AsError(p.error())->Op, c.op);
  }
  EXPECT_NE(logs->find("ai agent needs authentication agent=scripted auth=2"), "");
  auto blank = ai->Probe(ctx::Background(), "", {});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(apperr::AsError(blank.error())->Msg, "no ACP agent command");
}

// A silent agent that started a child of its own: the time limit ends the
// whole process group, so nothing is left behind.
TEST_F(AIAgentsTest, SilentProbeLeavesNoProcess) {
  ai->probeLimit = std::chrono::milliseconds(800);
  const fs::path pidFile = tmp / "child.pid";
  const auto t0 = std::chrono::steady_clock::now();
  // The shell notes the pid of its background sleep, then cat swallows the requests without a
  // reply, so the probe can end only by its limit.
  auto p = ai->Probe(ctx::Background(), "sh", {"-c", "sleep 300 & echo $! > " + pidFile.string() + "; cat >/dev/null"});
  ASSERT_FALSE(p.ok());
  EXPECT_TRUE(apperr::Is(p.error(), apperr::Kind::AITimeout)) << p.error().Text();
  // Far above the 800 ms limit and far below the 300 s sleep, so a probe that waited for the child
  // would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  int child = 0;
  std::ifstream(pidFile) >> child;
  // Guards the check below: kill with pid 0 would address the test's own process group.
  ASSERT_GT(child, 0);
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return ::kill(child, 0) != 0; }));
}

TEST_F(AIAgentsTest, AuthenticateRunsOnlyAnAdvertisedMethod) {
  FQ_REQUIRE_PEER(peer);
  configure();
  std::string text;
  // This prompt leaves a cached agent running. Its pid is then used to see which sign-ins close
  // it.
  ASSERT_OK(ai->runPrompt(ctx::Background(), tmp.path().string(), "hello", nullptr, std::nullopt, text));
  const int cached = PeerEvents(log, "start")[0]["pid"].get<int>();

  struct authCase {
    std::string name, method;
    std::vector<std::string> extra;
    apperr::Kind code;
    std::string op, msg;
  };
  // Only the "refused" row reaches the agent's authenticate call; the others stop before it. That
  // is why two such events are expected at the end, one of them from the successful sign-in.
  const std::vector<authCase> cases = {
      {"letter case differs", "LOGIN", {}, apperr::Kind::AIAuth, "ai.authenticate", "the agent did not advertise this method"},
      {"blank method", " ", {}, apperr::Kind::AIAuth, "ai.authenticate", "missing agent or auth method"},
      {"refused", "login", {"--refuse-auth"}, apperr::Kind::AIAuth, "ai.authenticate", ""},
      {"another protocol version", "login", {"--version", "2"}, apperr::Kind::AIProtocol, "ai.authenticate.initialize", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Err err = ai->Authenticate(ctx::Background(), peer.Node, agentArgs(c.extra), c.method);
    ASSERT_TRUE(apperr::Is(err, c.code)) << err.Text();
    EXPECT_EQ(apperr::AsError(err)->Op, c.op);
    if (!c.msg.empty()) {
      EXPECT_EQ(apperr::AsError(err)->Msg, c.msg);
    }
  }
  Err blank = ai->Authenticate(ctx::Background(), "", {}, "login");
  EXPECT_EQ(apperr::AsError(blank)->Msg, "missing agent or auth method");
  EXPECT_EQ(::kill(cached, 0), 0) << "a failed sign-in keeps the cached agent";

  // The padded method still succeeds, and the agent must receive it trimmed.
  ASSERT_OK(ai->Authenticate(ctx::Background(), peer.Node, agentArgs({}), " login "));
  auto auths = PeerEvents(log, "authenticate");
  ASSERT_EQ(auths.size(), 2u);  // the refused one and this one
  EXPECT_EQ(auths[1]["params"]["methodId"], "login");
  EXPECT_NE(logs->find("ai authenticated agent=scripted method=login"), "");
  // The cached agent had the old sign-in: it is closed, and the next prompt starts afresh.
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return ::kill(cached, 0) != 0; }));
  // The failed sign-ins above started agents too, so only the difference is tested.
  const size_t before = PeerEvents(log, "start").size();
  ASSERT_OK(ai->runPrompt(ctx::Background(), tmp.path().string(), "again", nullptr, std::nullopt, text));
  EXPECT_EQ(PeerEvents(log, "start").size(), before + 1);
}

// Sign-in has a limit of its own, apart from the probe's. The program never replies to the first
// request, so the error names the initialize step.
TEST_F(AIAgentsTest, SignInEndsOnItsLimit) {
  ai->authLimit = std::chrono::milliseconds(600);
  Err err = ai->Authenticate(ctx::Background(), "sh", {"-c", "cat >/dev/null"}, "login");
  EXPECT_TRUE(apperr::Is(err, apperr::Kind::AITimeout)) << err.Text();
  EXPECT_EQ(apperr::AsError(err)->Op, "ai.authenticate.initialize");
}

}  // namespace
}  // namespace fq::service
