// The agent service: configuration and secrets, the prompt runner against the
// scripted agent, and the commit message suggestion in a real repository.
#include "service/agent/ai.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <tuple>

#include <unistd.h>

#include "base/text.h"
#include "platform/secrets_fake.h"
#include "service/core/git.h"
#include "service/repositories/repositories.h"
#include "testing/gitrepo.h"
#include "testing/peers.h"
#include "testing/testing.h"

namespace fq::service {
namespace {

using fq::testing::PeerEvents;
using json = nlohmann::json;

// Log handler that keeps each record as one flat line, so that a test can search what the service
// logged. A string attribute shows with its value, another type only as its key, as in "ai model
// not offered model=unknown-model models=".
class captureLog final : public logging::Handler {
 public:
  // No level is filtered out, so a line logged at a low level can be searched as well.
  bool Enabled(logging::Level) const override { return true; }
  Err Handle(const logging::Record& r) override {
    std::lock_guard lock(mu);
    std::string line = r.msg;
    for (const auto& a : r.attrs) {
      line += " " + a.key + "=";
      if (auto* s = std::get_if<std::string>(&a.value)) line += *s;
    }
    lines.push_back(line);
    return nullptr;
  }
  // Returns a copy made under the lock: a test can walk it while a service thread is still adding
  // lines.
  std::vector<std::string> all() {
    std::lock_guard lock(mu);
    return lines;
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

// Builds a service on a real settings file and a real repository, with a fake credential store and
// the scripted agent. The agent runs as a process of its own and reports through the log file, so
// what it was sent is read from there and not from the service.
class AITest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = fq::testing::ScriptedAgent();
    repo.Init();
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    git = std::make_shared<Git>(cfg, GitDeps{}, logging::Logger{});
    areas = NewGitAreas(git);
    ai = NewAI(cfg, areas, logging::Logger(logs), "9.9.9");
    ai->SetSecretStore(secrets);
    // Bounds a prompt that hangs by mistake. Tests that want an attempt to run out of time set a
    // much shorter limit themselves.
    ai->attemptLimit = std::chrono::seconds(20);
  }
  // Close returns at once on a service that is already closed, so a test may close it itself
  // first.
  void TearDown() override { ai->Close(); }

  // One profile running the scripted agent with `extra` arguments.
  void configure(std::vector<std::string> extra = {}, std::string model = "", std::vector<std::string> keys = {}) {
    // The agent's command is peer.Node, so the script path has to come first in the arguments, and
    // the flags meant for the script follow it.
    std::vector<std::string> args{peer.Script, "--log", log.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto [s, err] = cfg->Update([&](config::Settings& st) {
      st.AI.Enabled = true;
      // The whole profile list is replaced. Arguments, model and environment are all part of
      // conversationKey, so a second call that changes one of them makes the next prompt start a
      // new agent.
      st.AI.Profiles = {config::AgentProfile{"p1", "Scripted", peer.Node, args, model, keys}};
      return Err();
    });
    ASSERT_OK(err);
  }

  // Runs a prompt without an event callback and without a read restriction, which lets the agent
  // read the repository. The runner clears `text` first, so one string can serve several prompts.
  Err run(std::string& text, const std::string& prompt = "hello", const ctx::Context& c = ctx::Background()) {
    return ai->runPrompt(c, repo.Str(), prompt, nullptr, std::nullopt, text);
  }
  // Agent processes launched since the log file was last removed. Tests compare it with the
  // expected count to tell a reused agent from a fresh one.
  size_t starts() { return PeerEvents(log, "start").size(); }

  fq::testing::ScriptedPeer peer;
  fq::testing::TempDir tmp;
  // Initialised from `tmp`, so it must stay declared after it: members are initialised in
  // declaration order.
  std::filesystem::path log = tmp / "peer.log";
  fq::testing::GitRepo repo;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<Git> git;
  GitAreas areas;
  std::shared_ptr<captureLog> logs = std::make_shared<captureLog>();
  std::shared_ptr<platform::FakeSecrets> secrets = std::make_shared<platform::FakeSecrets>();
  std::shared_ptr<AI> ai;
};

// [SECTION] configuration and secrets

TEST_F(AITest, ProfileRules) {
  // Follows the choice of agent step by step: with no active profile named the first one counts, a
  // named one replaces it, and the section's own command serves when there are no profiles.
  EXPECT_FALSE(ai->Configured());
  ASSERT_OK(cfg->Update([](config::Settings& s) {
    s.AI.Enabled = true;
    s.AI.Command = "section-agent";
    s.AI.Args = std::vector<std::string>{"--section"};
    s.AI.Model = "m0";
    s.AI.Profiles = {config::AgentProfile{"a", "A", "agent-a", {}, "", {"FQ_KEY", "FQ_NONE"}},
                     config::AgentProfile{"b", "B", "agent-b", {"--b"}, "mb", {}}};
    return Err();
  }).second);
  EXPECT_TRUE(ai->Configured());
  ::unsetenv("FERNQUILL_ACP_ARGS");
  ::setenv("FQ_KEY", "from-env", 1);
  // A stored secret is filed under "fernquill.ai.", the profile ID and the variable's name. It
  // wins over the process environment, so "from-store" is expected below although FQ_KEY is also
  // set to "from-env". FQ_NONE is in neither place and is left out.
  ASSERT_OK(secrets->Set("fernquill.ai.a.FQ_KEY", "from-store"));
  acp::Profile p = ai->profile("/r");
  EXPECT_EQ(p.Command, "agent-a");
  EXPECT_TRUE(p.Args.empty());  // never the section's
  EXPECT_EQ(p.Env, std::vector<std::string>{"FQ_KEY=from-store"});
  EXPECT_EQ(p.Version, "9.9.9");
  // Unlike the arguments, an empty model in the profile does fall back to the section's, here
  // "m0".
  EXPECT_EQ(ai->activeModel(), "m0");
  ::setenv("FERNQUILL_ACP_ARGS", "  --one   two ", 1);
  // The variable replaces the profile's arguments and is split at runs of blanks, so the padded
  // value gives exactly two arguments and no empty ones.
  EXPECT_EQ(ai->profile("/r").Args, (std::vector<std::string>{"--one", "two"}));
  ::unsetenv("FERNQUILL_ACP_ARGS");
  ASSERT_OK(secrets->Delete("fernquill.ai.a.FQ_KEY"));
  EXPECT_EQ(ai->profile("/r").Env, std::vector<std::string>{"FQ_KEY=from-env"});
  ::unsetenv("FQ_KEY");
  // A variable with no value anywhere is dropped, not passed on as "FQ_KEY=".
  EXPECT_TRUE(ai->profile("/r").Env.empty());

  ASSERT_OK(cfg->Update([](config::Settings& s) {
    s.AI.ActiveProfile = "b";
    return Err();
  }).second);
  EXPECT_EQ(ai->profile("/r").Command, "agent-b");
  EXPECT_EQ(ai->activeModel(), "mb");

  ASSERT_OK(cfg->Update([](config::Settings& s) {
    // ActiveProfile still says "b" here. With the list empty that name matches nothing, and the
    // section's command and arguments apply.
    s.AI.Profiles.clear();
    return Err();
  }).second);
  p = ai->profile("/r");
  EXPECT_EQ(p.Command, "section-agent");
  EXPECT_EQ(p.Args, std::vector<std::string>{"--section"});
  EXPECT_TRUE(p.Env.empty());

  ASSERT_OK(cfg->Update([](config::Settings& s) {
    s.AI.Enabled = false;
    return Err();
  }).second);
  EXPECT_FALSE(ai->Configured());
  // Switching the feature off does not change what profile() resolves. The prompt is refused
  // earlier, because runPrompt asks command(), finds it empty and returns before any agent is
  // started.
  EXPECT_EQ(ai->profile("/r").Command, "section-agent");
  std::string text;
  EXPECT_TRUE(apperr::Is(run(text), apperr::Kind::AIUnconfigured));
}

TEST_F(AITest, EnvironmentSecrets) {
  ASSERT_OK(cfg->Update([](config::Settings& s) {
    s.AI.Enabled = true;
    s.AI.Profiles = {config::AgentProfile{"p1", "P", "agent", {}, "", {"API_KEY"}}};
    return Err();
  }).second);
  struct setCase {
    std::string profile, key, value;
    apperr::Kind code;
    std::string msg;
  };
  // A value of blanks counts as missing. An unlisted variable and an unknown profile give the same
  // message, since in both cases no profile lists that key.
  const std::vector<setCase> cases = {
      {"p1", "API_KEY", " ", apperr::Kind::Validation, "missing profile, key or value"},
      {"p1", "OTHER", "v", apperr::Kind::Validation, "the variable is not part of this profile"},
      {"p2", "API_KEY", "v", apperr::Kind::Validation, "the variable is not part of this profile"},
  };
  for (const auto& c : cases) {
    Err err = ai->SetEnvSecret(c.profile, c.key, c.value);
    ASSERT_TRUE(apperr::Is(err, c.code)) << c.key;
    EXPECT_EQ(apperr::AsError(err)->Msg, c.msg);
  }
  // A refused call must not have written anything before it failed.
  EXPECT_TRUE(secrets->Values().empty());
  // Profile ID and value are both trimmed: " p1 " is filed under p1, and " s3cret " is stored as
  // "s3cret".
  ASSERT_OK(ai->SetEnvSecret(" p1 ", "API_KEY", " s3cret "));
  EXPECT_EQ(secrets->Values(), (std::map<std::string, std::string>{{"fernquill.ai.p1.API_KEY", "s3cret"}}));
  // Only variables that have a stored value appear in the result. OTHER and the blank name are
  // absent, not reported as false.
  EXPECT_EQ(ai->SecretStatus("p1", {"API_KEY", "OTHER", " "}), (std::map<std::string, bool>{{"API_KEY", true}}));
  // Deleting what was never stored succeeds, even for a profile that does not exist, so a caller
  // need not check first.
  EXPECT_OK(ai->DeleteEnvSecret("any", "THING"));
  ASSERT_OK(ai->DeleteEnvSecret("p1", "API_KEY"));
  EXPECT_TRUE(ai->SecretStatus("p1", {"API_KEY"}).empty());

  // With an unreachable store the status simply comes back empty, while a write fails under its
  // own operation name. Having no store at all, set up just below, is an error of the AISecret
  // kind.
  secrets->SetUnavailable(true);
  EXPECT_TRUE(ai->SecretStatus("p1", {"API_KEY"}).empty());
  EXPECT_EQ(apperr::AsError(ai->SetEnvSecret("p1", "API_KEY", "v"))->Op, "ai.secret.set");
  ai->SetSecretStore(nullptr);
  Err err = ai->DeleteEnvSecret("p1", "API_KEY");
  EXPECT_TRUE(apperr::Is(err, apperr::Kind::AISecret));
  EXPECT_EQ(apperr::AsError(err)->Msg, "credential store is unavailable");
}

// The same round trip through the desktop's credential store. The probe reads a name that is not
// expected to exist: only the "unavailable" error skips the test, while any other outcome of the
// read means that the store can be used.
TEST_F(AITest, SecretsInTheRealCredentialStore) {
  auto real = std::make_shared<platform::Secrets>("fernquill-tests");
  if (auto probe = real->Get("fernquill.ai.probe.none"); !probe.ok() && ErrIs(probe.error(), platform::ErrSecretsUnavailable()))
    GTEST_SKIP() << "no Secret Service on this session bus";
  ai->SetSecretStore(real);
  ASSERT_OK(cfg->Update([](config::Settings& s) {
    s.AI.Enabled = true;
    s.AI.Profiles = {config::AgentProfile{"real", "P", "agent", {}, "", {"FQ_REAL_KEY"}}};
    return Err();
  }).second);
  ASSERT_OK(ai->SetEnvSecret("real", "FQ_REAL_KEY", "kept-in-the-keyring"));
  EXPECT_EQ(ai->SecretStatus("real", {"FQ_REAL_KEY"}), (std::map<std::string, bool>{{"FQ_REAL_KEY", true}}));
  EXPECT_EQ(ai->profile("/r").Env, std::vector<std::string>{"FQ_REAL_KEY=kept-in-the-keyring"});
  // Also tidies up: the entry sits in the user's real store and would otherwise outlast the test
  // run.
  ASSERT_OK(ai->DeleteEnvSecret("real", "FQ_REAL_KEY"));
  EXPECT_TRUE(ai->SecretStatus("real", {"FQ_REAL_KEY"}).empty());
}

// [SECTION] the prompt runner

TEST_F(AITest, PromptsReuseOneAgentUntilModelOrSecretChanges) {
  FQ_REQUIRE_PEER(peer);
  configure({}, "", {"FQ_PEER_KEY"});
  ASSERT_OK(ai->SetEnvSecret("p1", "FQ_PEER_KEY", "first-secret-value"));
  // The counts below add up over the whole test: one agent serves the first two prompts, the new
  // secret brings the second, "large" the third, the unknown model the fourth and the models list
  // the fifth.
  std::vector<model::AIEvent> events;
  std::string text;
  ASSERT_OK(ai->runPrompt(ctx::Background(), repo.Str(), "one", [&](const model::AIEvent& e) { events.push_back(e); },
                          std::nullopt, text));
  EXPECT_EQ(text, "feat: scripted answer");
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0].Kind, model::AIEventKind::Thought);
  EXPECT_EQ(events[1].Title, "Read file");
  EXPECT_EQ(events[6].Kind, model::AIEventKind::Usage);
  ASSERT_OK(run(text, "two"));
  EXPECT_EQ(starts(), 1u);
  // One agent, but each prompt in a session of its own that holds nothing of the one before.
  auto sent = PeerEvents(log, "prompt");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(PeerEvents(log, "session/new").size(), 2u);
  EXPECT_NE(sent[0]["sessionId"], sent[1]["sessionId"]);
  // An empty history shows that the second session was not given the first prompt, although the
  // same process answered both.
  EXPECT_EQ(sent[1]["history"], json::array());
  EXPECT_EQ(PeerEvents(log, "start")[0]["env"]["FQ_PEER_KEY"], "first-secret-value");

  // The cache key holds a hash of the environment, so a new secret no longer matches the cached
  // agent. Without that the old process would go on with the old value, as a process gets its
  // environment only when it starts.
  ASSERT_OK(ai->SetEnvSecret("p1", "FQ_PEER_KEY", "second-secret-value"));
  ASSERT_OK(run(text));
  ASSERT_EQ(starts(), 2u);
  EXPECT_EQ(PeerEvents(log, "start")[1]["env"]["FQ_PEER_KEY"], "second-secret-value");

  configure({}, "large", {"FQ_PEER_KEY"});
  ASSERT_OK(run(text));
  EXPECT_EQ(starts(), 3u);
  auto set = PeerEvents(log, "set_config_option");
  // One request only: the prompts before this one ran with an empty model, and openSession then
  // leaves the agent's own choice alone.
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0]["params"]["value"], "large");

  configure({}, "unknown-model", {"FQ_PEER_KEY"});
  ASSERT_OK(run(text));
  // The count stays at one because a model the session does not offer is never sent. The service
  // logs a warning and the prompt runs on the agent's default.
  EXPECT_EQ(PeerEvents(log, "set_config_option").size(), 1u);

  // An agent that lists its models in the session's model list takes the
  // choice through that list's own request.
  configure({"--models-list"}, "m-large", {"FQ_PEER_KEY"});
  ASSERT_OK(run(text));
  auto chosen = PeerEvents(log, "set_model");
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0]["params"]["modelId"], "m-large");
  EXPECT_EQ(PeerEvents(log, "set_config_option").size(), 1u);
  // The secrets reached the agent's environment, as checked above, but no captured log line may
  // contain them. Both values end in "secret-value", so one search covers the two.
  for (const auto& line : logs->all()) {
    EXPECT_EQ(line.find("secret-value"), std::string::npos) << line;
  }
  bool notOffered = false;
  for (const auto& line : logs->all()) notOffered = notOffered || line.rfind("ai model not offered", 0) == 0;
  EXPECT_TRUE(notOffered);

  const int pid = PeerEvents(log, "start").back()["pid"].get<int>();
  ai->Close();
  // Signal 0 delivers nothing and only asks whether the process exists. The call starts to fail
  // once the agent has exited and has been reaped.
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return ::kill(pid, 0) != 0; }));
  // A closed service refuses the prompt before it looks for an agent, so the count of five starts
  // does not move.
  EXPECT_TRUE(apperr::Is(run(text), apperr::Kind::Cancelled));
  EXPECT_EQ(starts(), 5u);
}

TEST_F(AITest, CallersCancelKeepsTheAgent) {
  FQ_REQUIRE_PEER(peer);
  configure({"--wait-cancel"});
  auto c = ctx::WithCancel(ctx::Background());
  std::string text;
  Err err = ai->runPrompt(c, repo.Str(), "x", [&](const model::AIEvent& e) {
    // The cancel comes from inside the event callback, so the prompt is certainly running when it
    // lands. promptWithCancel then tells the agent to stop and notes the time, which the next
    // acquire checks.
    if (e.Kind == model::AIEventKind::Thought) c.Cancel();
  }, std::nullopt, text);
  EXPECT_TRUE(apperr::Is(err, apperr::Kind::Cancelled)) << err.Text();
  // The agent writes its log in another process, some time after runPrompt has returned, so the
  // entry has to be waited for.
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return PeerEvents(log, "cancel").size() == 1; }));
  // Here the caller's own deadline ends the prompt, not the attempt limit. promptOnce drops a
  // timed-out agent only while the caller's context is still live, and runPrompt does not retry
  // once it is done, so the first agent stays.
  auto deadline = ctx::WithTimeout(ctx::Background(), std::chrono::milliseconds(300));
  err = run(text, "y", deadline);
  EXPECT_TRUE(apperr::Is(err, apperr::Kind::AITimeout)) << err.Text();
  EXPECT_EQ(starts(), 1u);  // kept, and no retry
}

TEST_F(AITest, RetriesOnceOnAFreshAgent) {
  FQ_REQUIRE_PEER(peer);
  struct retryCase {
    std::vector<std::string> args;
    std::optional<apperr::Kind> code;  // empty: the retry succeeds
    size_t starts;
    std::string text;
  };
  // A retry needs an empty answer and a failure a fresh agent might cure. "--exit" qualifies and
  // its second process answers. "partial" text rules a retry out, as do a refused login and a
  // timeout. A wrong protocol version is tried twice and fails twice.
  const std::vector<retryCase> cases = {
      {{"--exit", "--once-marker", (tmp / "m2").string()}, std::nullopt, 2, "feat: scripted answer"},
      // An attempt that used up its time is a timeout, not tried again.
      {{"--silent", "--once-marker", (tmp / "m1").string()}, apperr::Kind::AITimeout, 1, ""},
      {{"--silent"}, apperr::Kind::AITimeout, 1, ""},
      {{"--text-then-exit"}, apperr::Kind::AIExited, 1, "partial"},
      {{"--refuse-session"}, apperr::Kind::AIAuth, 1, ""},
      {{"--version", "2"}, apperr::Kind::AIProtocol, 2, ""},
  };
  // The silent cases last this long, so it is kept short. It covers the prompt only; start-up
  // requests run under stepLimit.
  ai->attemptLimit = std::chrono::milliseconds(1500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Each case counts its agent starts from zero. The conversation is dropped at the end of the
    // loop body, so the next case begins without a cached agent.
    std::filesystem::remove(log);
    configure(c.args);
    std::string text;
    Err err = run(text);
    if (!c.code)
      EXPECT_OK(err);
    else
      EXPECT_TRUE(apperr::Is(err, *c.code)) << err.Text();
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(starts(), c.starts);
    ai->dropConversation();
  }
}

// An agent that stopped listening is not asked again: after an attempt that
// ran out of its time, or a cancel it never answered, the next prompt goes to
// a fresh agent (the scripted one is stuck only in its first process).
TEST_F(AITest, AStuckAgentIsReplacedForTheNextPrompt) {
  FQ_REQUIRE_PEER(peer);
  ai->attemptLimit = std::chrono::milliseconds(1500);
  // How long after a cancel the next prompt waits for the agent to end the cancelled one. The
  // silent agent never does, so the second case pays this wait once.
  ai->cancelGrace = std::chrono::milliseconds(300);
  struct stuckCase {
    std::string name;
    bool cancel;  // the caller gives up; else the attempt runs out of time
    apperr::Kind code;
  };
  // The two cases replace the agent at different points. After a time-out promptOnce drops it
  // straight away. After the caller's cancel it stays cached, and the next acquire finds through
  // reusable() that the cancel was not heeded.
  const std::vector<stuckCase> cases = {
      {"time-out", false, apperr::Kind::AITimeout},
      {"unanswered cancel", true, apperr::Kind::Cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log);
    // The marker file is named after the case. With a shared one the second case's first process
    // would find it already there and answer instead of hanging.
    configure({"--silent", "--once-marker", (tmp / ("stuck-" + c.name)).string()});
    auto caller = ctx::WithCancel(ctx::Background());
    std::thread canceller;
    if (c.cancel)
      canceller = std::thread([&] {
        // Waits until the agent has logged the prompt. A cancel that came during start-up would
        // end the run before promptWithCancel, and no unanswered cancel would be left to test.
        if (fq::testing::WaitUntil([&] { return !PeerEvents(log, "prompt").empty(); })) caller.Cancel();
      });
    std::string text;
    Err err = run(text, "first", caller);
    if (canceller.joinable()) canceller.join();
    EXPECT_TRUE(apperr::Is(err, c.code)) << err.Text();
    // Read before the second prompt and from the first entry: the log was removed for this case,
    // so entry 0 is the process that hangs.
    const int stuck = PeerEvents(log, "start")[0]["pid"].get<int>();

    ASSERT_OK(run(text, "second"));
    EXPECT_EQ(text, "feat: scripted answer");
    EXPECT_EQ(starts(), 2u);
    EXPECT_TRUE(fq::testing::WaitUntil([&] { return ::kill(stuck, 0) != 0; })) << "the stuck agent still runs";
    ai->dropConversation();
  }
}

// Agents that never finish starting: silent, writing only garbage, silent
// after "initialize", or writing one endless line. Each start-up request ends
// on its own limit (or the agent is refused), whatever the caller's context.
TEST_F(AITest, AgentStartUpEndsOnItsOwnLimits) {
  const std::string initialized =
      "read line; echo '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":1}}'; ";
  struct startCase {
    std::string name, script;
    apperr::Kind code;
    std::string op;
    // The endless line must reach the line limit before its step limit ends
    // it, also on a loaded machine where writing 16 MiB takes a while.
    std::chrono::milliseconds limit{500};
  };
  // The operation tells which start-up request gave up. The endless line is 50,000,000 bytes
  // without a line break, well over 16 MiB, so it must fail as a protocol error and not as a
  // timeout. That kind is retried, so this case starts the agent twice.
  const std::vector<startCase> cases = {
      {"silent", "cat >/dev/null", apperr::Kind::AITimeout, "ai.initialize"},
      {"garbage", "yes 'not a message'", apperr::Kind::AITimeout, "ai.initialize"},
      {"silent session", initialized + "cat >/dev/null", apperr::Kind::AITimeout, "ai.session"},
      {"endless line", "head -c 50000000 /dev/zero | tr '\\0' x; cat >/dev/null", apperr::Kind::AIProtocol, "ai.initialize",
       std::chrono::milliseconds(20'000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ai->stepLimit = c.limit;
    ASSERT_OK(cfg->Update([&](config::Settings& st) {
      st.AI.Enabled = true;
      st.AI.Profiles = {config::AgentProfile{"sh", "Shell", "sh", {"-c", c.script}, "", {}}};
      return Err();
    }).second);
    // This context has no deadline, so if the prompt ends by itself it is the step limit or the
    // line limit that ended it.
    auto caller = ctx::WithCancel(ctx::Background());
    std::atomic<bool> done{false};
    Err err;
    std::string text;
    std::thread prompter([&] {
      err = run(text, "hello", caller);
      done = true;
    });
    // The longest case may use its 20-second limit twice because of the retry, 40 seconds in all,
    // which still fits in this wait.
    const bool ended = fq::testing::WaitUntil([&] { return done.load(); }, std::chrono::seconds(60));
    caller.Cancel();  // frees a start-up that would wait for ever
    // Joined before the assertion below. A failing ASSERT returns from the test, and destroying a
    // thread that is still joinable would end the whole process. The join also makes `err` and
    // `text` ready to read.
    prompter.join();
    ASSERT_TRUE(ended) << "the start-up waited on the caller's context";
    EXPECT_TRUE(apperr::Is(err, c.code)) << err.Text();
    EXPECT_EQ(apperr::AsError(err)->Op, c.op);
    ai->dropConversation();
  }
}

// The window's handler sees the question as the interface does; no handler
// lets the agent's own refusal apply, and closing the service ends a question
// nobody answers instead of waiting out the user.
TEST_F(AITest, PermissionQuestionsReachTheWindowsHandler) {
  FQ_REQUIRE_PEER(peer);
  configure();
  const json options = json::array({{{"optionId", "yes"}, {"name", "Allow"}, {"kind", "allow_once"}},
                                    {{"optionId", "no"}, {"name", "Reject"}, {"kind", "reject_once"}}});
  // The scripted agent takes a prompt that starts with STEPS as a list of things to do, here one
  // permission question. Its answer is a JSON array with one result per step, hence the [0] below.
  const std::string ask = "STEPS " + json::array({{{"permission", {{"title", "Run tests"}, {"options", options}}}}}).dump();
  std::string text;
  ASSERT_OK(run(text, ask));
  // With no handler set the question is still answered, by selecting the offered option that
  // rejects.
  EXPECT_EQ(json::parse(text)[0]["ok"], (json{{"outcome", "selected"}, {"optionId", "no"}}));

  std::vector<model::PermissionRequest> asked;
  // acquire() connects a client to the handler slot only if a handler is set when the agent
  // starts. The agent from the first prompt has no such link, so it must be dropped before this
  // handler can be asked.
  ai->SetPermissionHandler([&](const ctx::Context&, const model::PermissionRequest& r) {
    asked.push_back(r);
    return std::string("yes");
  });
  ai->dropConversation();  // the handler is installed on the next agent
  ASSERT_OK(run(text, ask));
  EXPECT_EQ(json::parse(text)[0]["ok"], (json{{"outcome", "selected"}, {"optionId", "yes"}}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Title, "Run tests");
  EXPECT_EQ(asked[0].Kind, "execute");
  ASSERT_EQ(asked[0].Options.size(), 2u);
  EXPECT_EQ(asked[0].Options[1].ID, "no");
  EXPECT_EQ(asked[0].Options[1].Kind, "reject_once");

  std::atomic<bool> waiting{false};
  // Sleeps on the context that comes with the question, so the handler returns early when that
  // context ends. A handler that ignored it would hold up the prompt for the full time.
  ai->SetPermissionHandler([&](const ctx::Context& c, const model::PermissionRequest&) {
    waiting = true;
    (void)c.Sleep(std::chrono::seconds(300));
    return std::string();
  });
  ai->dropConversation();
  Err err;
  std::thread prompter([&] { err = run(text, ask); });
  ASSERT_TRUE(fq::testing::WaitUntil([&] { return waiting.load(); }));
  const auto t0 = std::chrono::steady_clock::now();
  // Close takes only the conversation lock, not the one that queues prompts and that the running
  // prompt holds. That is why it can end a prompt in progress. A retry after it would find the
  // service closed and fail too.
  ai->Close();
  prompter.join();
  // Only a close that waited out the 300-second handler would reach this.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(120));
  EXPECT_TRUE(err) << "a prompt whose agent was closed under it fails";
}

// Driven by scripts/interop/agents.sh against an agent no one here wrote,
// whose model service is a loopback stand-in; skipped anywhere else. The
// script reads the stand-in's log afterwards: the second request's model
// call must hold nothing of the first.
TEST_F(AITest, InteropWithARealAgent) {
  const char* agent = std::getenv("FQ_INTEROP_AGENT");  // JSON array: the command and its arguments
  const char* want = std::getenv("FQ_INTEROP_REPLY");
  if (!agent || !want) GTEST_SKIP() << "run by scripts/interop/agents.sh";
  const json argv = json::parse(agent);
  ASSERT_TRUE(argv.is_array() && !argv.empty());
  std::vector<std::string> args;
  // Starts at 1 because element 0 is the command itself.
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(argv[i].get<std::string>());
  ASSERT_OK(cfg->Update([&](config::Settings& st) {
    st.AI.Enabled = true;
    st.AI.Profiles = {config::AgentProfile{"real", "Real", argv[0].get<std::string>(), args, "", {}}};
    return Err();
  }).second);
  ai->attemptLimit = std::chrono::seconds(180);
  ai->stepLimit = std::chrono::seconds(120);
  std::vector<model::AIEvent> events;
  std::string text;
  // The answer is the agent's last message: a warning it sends first as
  // message text must stay apart from it.
  std::vector<std::string> messages;
  ASSERT_OK(ai->runPrompt(ctx::Background(), repo.Str(), "Answer with one word. Marker: interop-first-request",
                          [&](const model::AIEvent& e) { events.push_back(e); }, std::nullopt, text, &messages));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(base::TrimSpaceCopy(messages.back()), want) << text;
  EXPECT_FALSE(events.empty());
  // An empty list of read paths is not the same as none: it restricts the agent's reads to an
  // empty list, where nullopt in the first prompt allowed the repository. The event callback may
  // be null.
  ASSERT_OK(ai->runPrompt(ctx::Background(), repo.Str(), "Answer with one word. Marker: interop-second-request",
                          nullptr, std::vector<std::string>{}, text, &messages));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(base::TrimSpaceCopy(messages.back()), want) << text;

  // Test connection shows the models the agent offers, in whichever form it lists them.
  ai->probeLimit = std::chrono::seconds(120);
  auto probed = ai->Probe(ctx::Background(), argv[0].get<std::string>(), args);
  ASSERT_OK(probed);
  EXPECT_FALSE(probed->Models.empty()) << "the agent's models are not shown";

  // An agent killed while its model is mid-answer takes everything it started
  // with it, and the failure says that it exited.
  const char* modelLog = std::getenv("FQ_INTEROP_MODEL_LOG");
  if (!modelLog) return;
  auto caller = ctx::WithCancel(ctx::Background());
  Err killed;
  std::string partial;
  // Set by the event callback and read by the test's thread. It latches: once message text has
  // been seen, later events of other kinds do not clear it.
  std::atomic<bool> answering{false};
  std::thread prompter([&] {
    killed = ai->runPrompt(
        caller, repo.Str(), "Answer with one word. Marker: interop-hang",
        [&](const model::AIEvent& e) { answering = answering || e.Kind == model::AIEventKind::Message; },
        std::nullopt, partial);
  });
  // For the early exits below: the prompt is ended and its thread joined before FAIL returns from
  // the test, because the thread refers to locals of this function.
  auto giveUp = [&] {
    caller.Cancel();
    prompter.join();
  };
  // Reads the log afresh on each poll. The marker shows up in it once the hanging request has
  // reached the model service.
  auto modelHeard = [&] {
    std::ifstream in(modelLog);
    std::stringstream all;
    all << in.rdbuf();
    return all.str().find("interop-hang") != std::string::npos;
  };
  if (!fq::testing::WaitUntil(modelHeard, std::chrono::seconds(120))) {
    giveUp();
    FAIL() << "the hanging request never reached the model";
  }
  // The agent is the child of this process that runs its program.
  const std::string program = std::filesystem::path(argv.back().get<std::string>()).filename().string();
  // Reads state, parent and process group from a /proc stat file. The program name stands there in
  // parentheses and may itself hold blanks or ')', so parsing starts after the last one: "7 (a) b)
  // S 1 7" gives S, 1 and 7. A vanished process gives an empty state and zeros.
  auto statOf = [](const std::filesystem::path& proc) {
    std::ifstream in(proc / "stat");
    std::string line;
    std::getline(in, line);
    std::string state;
    int ppid = 0, pgid = 0;
    // Gone between the listing and the read.
    if (const size_t end = line.rfind(')'); end != std::string::npos && end + 2 <= line.size()) {
      std::istringstream rest(line.substr(end + 2));
      rest >> state >> ppid >> pgid;
    }
    return std::tuple{state, ppid, pgid};
  };
  int leader = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // Only the entries of /proc that are all digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The parent check keeps out unrelated processes that run the same program. The arguments in
    // cmdline are separated by NUL bytes, which is why the file is read raw and searched as one
    // string.
    if (std::get<1>(statOf(e.path())) == ::getpid() && cmdline.find(program) != std::string::npos) leader = std::stoi(name);
  }
  if (leader <= 0) {
    giveUp();
    FAIL() << "no running agent " << program;
  }
  // Lists the live processes in the agent's process group. Zombies are left out: they have already
  // exited and only wait to be reaped.
  auto group = [&] {
    std::vector<int> alive;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      auto [state, ppid, pgid] = statOf(e.path());
      if (pgid == leader && state != "Z") alive.push_back(std::stoi(name));
    }
    return alive;
  };
  const size_t started = group().size();
  // Only the leader is killed, not its group. That the others disappear as well is what the wait
  // below checks.
  EXPECT_EQ(::kill(leader, SIGKILL), 0);
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return group().empty(); }, std::chrono::seconds(20)))
      << group().size() << " of the " << started << " processes of the killed agent's group outlived it";
  // With no answer yet the prompt goes once more to a fresh agent, whose
  // model hangs too: that attempt is given up here.
  const bool answered = answering;
  // If message text had arrived, runPrompt returns the failure without a retry and the thread ends
  // by itself. Otherwise the second attempt would hang until its limit, so the caller cancels it.
  if (!answered) caller.Cancel();
  prompter.join();
  ASSERT_TRUE(killed);
  std::cout << "killed agent " << leader << " (" << started << " in its group), answering " << answered << ": "
            << killed.Text() << "\n";
  // Without message text the final error comes from the cancelled second attempt, so it says
  // nothing about how the first agent ended.
  if (answered) {
    EXPECT_TRUE(apperr::Is(killed, apperr::Kind::AIExited)) << killed.Text();
    EXPECT_NE(killed.Text().find("agent exited"), std::string::npos) << killed.Text();
  }
}

TEST_F(AITest, ErrorMapping) {
  auto cancelled = ctx::WithCancel(ctx::Background());
  cancelled.Cancel();
  // A negative timeout gives a context whose deadline has already passed, with no need to wait for
  // it.
  auto past = ctx::WithTimeout(ctx::Background(), std::chrono::milliseconds(-1));
  const auto bg = ctx::Background();
  struct mapCase {
    // The table holds pointers, so each context is a named local that outlives it.
    const ctx::Context* c;
    Err err;
    std::string code;
  };
  // The error alone does not always decide. The -32800 reply counts as cancelled because its
  // context is, and the internal error as a timeout because its deadline has passed. "unknown
  // author" maps to ai_auth since it contains "auth". What matches no rule ends as ai_protocol.
  const std::vector<mapCase> cases = {
      {&bg, acp::ErrProtocolVersion(), "ai_protocol"},
      {&bg, acp::ErrPromptCancelled(), "cancelled"},
      {&bg, Wrap("x", ctx::Canceled()), "cancelled"},
      {&cancelled, acp::NewRPCError(-32800, "Request cancelled"), "cancelled"},
      {&past, acp::InternalError("context deadline exceeded"), "ai_timeout"},
      {&bg, ctx::DeadlineExceeded(), "ai_timeout"},
      {&bg, acp::NewRPCError(-32000, "x"), "ai_auth"},
      {&bg, NewError("unknown author"), "ai_auth"},
      {&bg, acp::InternalError("peer disconnected before response"), "ai_protocol"},
      {&bg, WrapText("agent exited (exit status 3): fatal", acp::ErrAgentExited()), "ai_exited"},
  };
  for (const auto& c : cases) {
    Err mapped = mapACPError(*c.c, "ai.prompt", c.err);
    EXPECT_EQ(apperr::CodeOf(mapped), c.code) << c.err.Text();
    EXPECT_EQ(apperr::AsError(mapped)->Op, "ai.prompt");
  }
  // How the agent ended is the message the window shows.
  EXPECT_EQ(apperr::AsError(mapACPError(bg, "ai.prompt", WrapText("agent exited (signal: Killed)", acp::ErrAgentExited())))->Msg,
            "agent exited (signal: Killed)");
  EXPECT_FALSE(mapACPError(bg, "ai.prompt", nullptr));
}

// [SECTION] commit message

TEST_F(AITest, CommitMessageFromTheStagedChanges) {
  FQ_REQUIRE_PEER(peer);
  // Leaves one staged change, one unstaged edit and one untracked file. Only the staged one may
  // reach the prompt.
  repo.Write("a.txt", "one\n");
  repo.Write("b.txt", "keep\n");
  repo.Git({"add", "."});
  repo.Git({"commit", "-m", "first subject"});
  repo.Write("a.txt", "one\ntwo\n");
  repo.Write("b.txt", "keep\nunstaged\n");
  repo.Write("new.txt", "untracked\n");
  repo.Git({"add", "a.txt"});
  // The reply wraps the message in a code fence and a "Commit message:" heading, both of which
  // must be gone from the result.
  configure({"--reply", "```text\nCommit message:\nfeat: add two\n\nBody\n```"});
  auto opened = Repositories(git).Open(ctx::Background(), repo.Str());
  ASSERT_OK(opened);
  const std::string id = opened->ID;

  AIReply r;
  ASSERT_OK(ai->GenerateCommitMessage(ctx::Background(), id, r));
  EXPECT_EQ(r.Text, "feat: add two\n\nBody");
  EXPECT_EQ(r.Files, 1);
  auto prompts = PeerEvents(log, "prompt");
  ASSERT_EQ(prompts.size(), 1u);
  const std::string sent = prompts[0]["text"];
  // The exact text sent. Of the diff's file header only the "diff --git" line is kept, and the
  // totals (+1 -0) stand for the added line "two". b.txt and new.txt appear nowhere in it.
  const std::string want = std::string(
      "Generate a Git commit message for the changes below.\n\nRules:\n"
      "- Return only the commit message, without code fences or commentary.\n"
      "- Subject line at most 72 characters, imperative mood.\n"
      "- Explain why the change is needed in the body when it is not obvious.\n"
      "- Use Conventional Commits: type(scope): subject.\n"
      "- Do not invent files or changes that are not in the diff.\n\n") +
      "Repository: " + std::filesystem::canonical(repo.Root()).string() + "\nBranch: main\nScope: staged changes\n"
      "Files: 1 (+1 -0)\nRecent subjects: first subject\n\n~~~diff\ndiff --git a/a.txt b/a.txt\n@@ -1 +1,2 @@\n one\n+two\n\n~~~\n";
  EXPECT_EQ(sent, want);

  // Prepared and unchanged: sent as it was built; a touched change rebuilds.
  auto scope = ai->PrepareCommitMessage(ctx::Background(), id);
  ASSERT_OK(scope);
  EXPECT_EQ(scope->Files, 1);
  // Bytes is the size of the complete prompt, rules and heading included, not of the diff alone.
  EXPECT_EQ(scope->Bytes, static_cast<int>(want.size()));
  EXPECT_EQ(scope->FilesLimit, 40);
  ASSERT_OK(ai->GenerateCommitMessage(ctx::Background(), id, r));
  EXPECT_EQ(PeerEvents(log, "prompt")[1]["text"], want);

  ASSERT_OK(ai->PrepareCommitMessage(ctx::Background(), id));
  auto sel = ai->commitInputs(ctx::Background(), id);
  ASSERT_OK(sel);
  auto stats = areas.Changes->EnrichChangeStats(ctx::Background(), id, sel->changes);
  ASSERT_OK(stats);
  auto before = git->diffFingerprint(ctx::Background(), id, true);
  ASSERT_OK(before);
  // Changes only the file's time, not its content. The fingerprint must differ all the same, so
  // the prepared prompt no longer matches.
  std::filesystem::last_write_time(repo / "a.txt", std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  auto after = git->diffFingerprint(ctx::Background(), id, true);
  ASSERT_OK(after);
  EXPECT_NE(*before, *after);
  // A mismatch uses up the prepared prompt as well: it is taken out of its slot before it is
  // turned down, as the next call shows.
  EXPECT_FALSE(ai->takePrepared(id, true, *stats, *after));
  EXPECT_FALSE(ai->takePrepared(id, true, *stats, *after));  // the slot is empty now

  ASSERT_OK(ai->PrepareCommitMessage(ctx::Background(), id));
  auto base = ai->now();
  // Moves the service's clock 121 seconds ahead of a prompt just prepared. Nothing has changed
  // since `after` was taken, so age is the only reason left to refuse it.
  ai->now = [base] { return base + std::chrono::seconds(121); };
  EXPECT_FALSE(ai->takePrepared(id, true, *stats, *after));
}

// Each file's hunks come under its own path, a renamed one under both.
// A warning the agent sends as a message of its own before its answer is
// kept apart, not glued onto the commit message.
TEST_F(AITest, CommitMessageLeavesTheAgentsWarningApart) {
  FQ_REQUIRE_PEER(peer);
  repo.Write("a.txt", "one\n");
  repo.Git({"add", "."});
  configure({"--warn", "This model may cause issues.", "--reply", "feat(a): add one"});
  auto opened = Repositories(git).Open(ctx::Background(), repo.Str());
  ASSERT_OK(opened);
  AIReply r;
  ASSERT_OK(ai->GenerateCommitMessage(ctx::Background(), opened->ID, r));
  // The runner hands back the agent's messages one by one. The last is the answer, and what came
  // before it goes into Notes.
  EXPECT_EQ(r.Text, "feat(a): add one");
  EXPECT_EQ(r.Notes, "This model may cause issues.");
}

TEST_F(AITest, CommitPromptNamesEachFile) {
  repo.Write("a.txt", "a\n");
  repo.Write("old.txt", "moved\nlines\nhere\n");
  repo.Git({"add", "."});
  repo.Git({"commit", "-m", "seed"});
  repo.Write("a.txt", "a\nmore\n");
  repo.Write("b.txt", "new\n");
  repo.Git({"mv", "old.txt", "new.txt"});
  repo.Git({"add", "."});
  auto opened = Repositories(git).Open(ctx::Background(), repo.Str());
  ASSERT_OK(opened);
  auto sel = ai->commitInputs(ctx::Background(), opened->ID);
  ASSERT_OK(sel);
  const std::string p = ai->buildCommitPrompt(ctx::Background(), opened->ID, *sel).prompt;
  // The unified diff leaves out a count of one: "-1 +1,2" is one old line that became two. The new
  // file starts from "-0,0", and its header still names the file on both sides.
  const size_t a = p.find("diff --git a/a.txt b/a.txt\n@@ -1 +1,2 @@\n a\n+more\n");
  const size_t b = p.find("diff --git a/b.txt b/b.txt\n@@ -0,0 +1 @@\n+new\n");
  ASSERT_NE(a, std::string::npos) << p;
  ASSERT_NE(b, std::string::npos) << p;
  EXPECT_LT(a, b);
  // The file was moved without an edit, so there is no hunk to find and the header line alone must
  // carry both paths.
  EXPECT_NE(p.find("diff --git a/old.txt b/new.txt\n"), std::string::npos) << p;
}

// Checks the two limits of the commit prompt: how many files it takes and how much of a large one.
TEST_F(AITest, CommitPromptBudgets) {
  repo.Write("seed", "s\n");
  repo.Git({"add", "."});
  repo.Git({"commit", "-m", "seed"});
  // Gives f100.txt to f140.txt. With the large f099.txt below that makes 42 changes, two more than
  // the prompt takes. The large one comes first by name, so it is not among the skipped.
  for (int i = 0; i < 41; ++i) repo.Write("f" + std::to_string(100 + i) + ".txt", "x\n");
  // Filled with 7-byte lines up to 20,006 bytes. The two-byte character in each line means that a
  // cut at a plain byte count could split one, which the UTF-8 check at the end would catch.
  std::string big;
  while (big.size() < 20000) big += "\xc3\xa9line\n";  // two-byte characters
  repo.Write("f099.txt", big);
  auto opened = Repositories(git).Open(ctx::Background(), repo.Str());
  ASSERT_OK(opened);
  auto sel = ai->commitInputs(ctx::Background(), opened->ID);
  ASSERT_OK(sel);
  // Nothing is staged, so the selection falls back to all uncommitted changes, untracked files
  // included.
  EXPECT_FALSE(sel->staged);
  ASSERT_EQ(sel->changes.size(), 42u);
  builtPrompt b = ai->buildCommitPrompt(ctx::Background(), opened->ID, *sel);
  EXPECT_EQ(b.files, 40);
  EXPECT_EQ(b.scope.Skipped, 2);
  EXPECT_TRUE(b.scope.Truncated);
  EXPECT_NE(b.prompt.find("Scope: all uncommitted changes\n"), std::string::npos);
  const std::string marker = std::string(kTruncationMarker) + "\n";
  ASSERT_NE(b.prompt.find(marker), std::string::npos);
  EXPECT_EQ(std::string(kTruncationMarker).size(), 20u);
  EXPECT_TRUE(base::ValidUTF8(b.prompt));
}

TEST(AIRules, CleanCommitMessage) {
  struct cleanCase {
    std::string in, want;
  };
  // The tag "text" after the opening fence is dropped, while "diff" stays as part of the message.
  // The heading is matched in any case but removed only at the top; the same words further down
  // belong to the body. A fence with nothing inside gives an empty message.
  const std::vector<cleanCase> cases = {
      {"  feat: x  ", "feat: x"},
      {"```text\nfeat: x\n```", "feat: x"},
      {"```\nfeat: x\n```", "feat: x"},
      {"```diff\nfeat: x\n```", "diff\nfeat: x"},
      {"\n\nCOMMIT MESSAGE:\n\nfeat: x\ncommit message:\nbody", "feat: x\ncommit message:\nbody"},
      {"```\n```", ""},
      {"\n  \n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanCommitMessage(c.in), c.want) << c.in;
}

TEST(AIRules, CutsAndKeys) {
  // The last character takes bytes 3 and 4. A limit of 3 would split it, so the cut moves back to
  // 2 bytes.
  EXPECT_EQ(cutUTF8("ab\xc3\xa9", 3), "ab");
  EXPECT_EQ(cutUTF8("abc", 3), "abc");
  acp::Profile p{"agent", {"a", "b"}, {"K=secret"}, "/r", "1"};
  const std::string key = conversationKey(p, " m ");
  // The environment goes into the key as a hash, so the key shows no secret and yet changes with
  // it.
  EXPECT_EQ(key.find("secret"), std::string::npos);
  // The separator is a NUL and a 0x01 byte, which makes 5 + 2 = 7 bytes here. The length is given
  // because a plain literal would end at the NUL.
  EXPECT_EQ(key.substr(0, 7), std::string("agent\0\x01", 7));
  EXPECT_NE(key, conversationKey(acp::Profile{"agent", {"a", "b"}, {"K=other"}, "/r", "1"}, "m"));
  // The version is not part of the key, and the model is trimmed before it goes in, so " m " and
  // "m" share an agent.
  EXPECT_EQ(key, conversationKey(acp::Profile{"agent", {"a", "b"}, {"K=secret"}, "/r", "2"}, "m"));
  model::Change ch;
  ch.Path = "a";
  ch.Additions = 2;
  // The fields are joined by NUL bytes: 5 + 2 + 6 + 6 + 2 + 1 = 22. The literal is split after
  // "\0" because a digit right behind it would be read as part of the octal escape.
  EXPECT_EQ(changesSignature({ch}, true), std::string("true\0a\0false\0false\0" "2\0" "0", 22));
}

}  // namespace
}  // namespace fq::service
