// The settings window's AI tab without a window: its rules, the form loaded
// from and written to the agent section, detection, probes and sign-in over a
// fake agent service, the profiles, their secrets and the model select,
// drawn headless and driven by clicks.
#include "views/settings/settings_window.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include <set>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"

namespace fq::views {
namespace {

using testing::AppBench;
using testing::OpeningGit;

// [SECTION] Rules

TEST(SettingsAIRules, AgentMatchingAndTheCardLabel) {
  // Matching trims the outer spaces of both fields and then compares the whole command path and
  // the whole argument text. A bare "gemini" does not match "/usr/bin/gemini", and a missing or an
  // added argument breaks the match.
  const model::AgentCandidate c{"gemini", "Gemini CLI", "/usr/bin/gemini", {"--experimental-acp"}};
  struct row {
    std::string command, args;
    bool matches;
  } rows[] = {
      {"/usr/bin/gemini", "--experimental-acp", true},
      {"  /usr/bin/gemini ", " --experimental-acp ", true},
      {"gemini", "--experimental-acp", false},
      {"/usr/bin/gemini", "", false},
      {"/usr/bin/gemini", "--experimental-acp  --x", false},
  };
  for (const row& r : rows) EXPECT_EQ(agentMatches(c, r.command, r.args), r.matches) << r.command << "|" << r.args;

  // The label keeps the last path element of the trimmed command and adds the arguments, joined
  // with spaces. Where that element is empty or ".", nothing useful would be left, so the command
  // is shown whole: "/opt/agents/" stays as it is.
  EXPECT_EQ(agentCommandLabel("/usr/bin/gemini", {"--experimental-acp"}), "gemini --experimental-acp");
  EXPECT_EQ(agentCommandLabel(" /opt/agents/codex-acp ", {}), "codex-acp");
  EXPECT_EQ(agentCommandLabel("/opt/agents/", {"a", "b"}), "/opt/agents/ a b") << "an empty last element";
  EXPECT_EQ(agentCommandLabel("/opt/.", {}), "/opt/.");
  // Any run of spaces, tabs or newlines counts as one separator, so no empty argument comes out.
  EXPECT_EQ(splitArgs("  --acp\t--stdio \n x "), (std::vector<std::string>{"--acp", "--stdio", "x"}));
}

TEST(SettingsAIRules, TheCardStatusLineInOrderOfPrecedence) {
  // The rows below are filled with catalogue texts as the array is built, so the catalogue has to
  // be loaded first.
  testing::LoadCatalogue();
  model::AgentProbe ok;
  ok.Name = "agent";
  ok.Version = " 1.2.3 ";
  model::AgentProbe needs = ok;
  needs.NeedsAuth = true;
  model::AgentProbe nameless;
  nameless.Name = "  ";
  // Rows set lower-ranked inputs too, so that the order itself is tested: "probing wins" also
  // carries an error and a pending sign-in, and "a failure" still carries the sign-in. A row that
  // set only its own input would pass under any order.
  struct row {
    const char* name;
    bool matched, probing;
    std::string err;
    model::AgentProbe probe;
    std::string text, tone;
  } rows[] = {
      {"another card", false, true, "x", ok, "", ""},
      {"probing wins", true, true, "x", needs, locales::SettingsAITesting(), "muted"},
      {"a failure", true, false, "x", needs, locales::SettingsAIProbeFailed(), "danger"},
      {"a sign-in", true, false, "", needs, locales::SettingsAINeedsSignIn(), "danger"},
      {"the version", true, false, "", ok, "Connected · 1.2.3", "success"},
      {"the card's name", true, false, "", nameless, "Connected · Codex", "success"},
      {"nothing probed", true, false, "", {}, "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // "Codex" is the name on the card. It fills the line only when the probe brings no version, as
    // with the nameless probe; otherwise the trimmed version is shown, " 1.2.3 " becoming "1.2.3".
    const agentLine l = agentCardLine(r.matched, r.probing, r.err, r.probe, "Codex");
    EXPECT_EQ(l.text, r.text);
    EXPECT_EQ(l.tone, r.tone);
  }
}

TEST(SettingsAIRules, TheTerminalCommandIsQuotedForAShell) {
  // Words made of plain characters stay bare, which includes "=", "@", ":", "%" and "+". A space
  // or a character the shell would act on puts the word in single quotes, and an empty argument
  // becomes '' so that it is not lost. A single quote inside closes the quoting, is escaped and
  // opens it again: it's becomes 'it'\''s'.
  struct row {
    std::string command;
    std::vector<std::string> args;
    std::string want;
  } rows[] = {
      {" /usr/bin/kimi ", {"login", "--mode=web"}, "/usr/bin/kimi login --mode=web"},
      {"/opt/my agent/bin/a", {"--login"}, "'/opt/my agent/bin/a' --login"},
      {"agent", {"it's", "$(rm -rf ~)", ""}, R"(agent 'it'\''s' '$(rm -rf ~)' '')"},
      {"agent", {"a;b", "x|y", "`id`", "~/x", "user@host:1%+"}, "agent 'a;b' 'x|y' '`id`' '~/x' user@host:1%+"},
  };
  for (const row& r : rows) {
    // Only the type and the arguments are set: the arguments follow the agent's own trimmed
    // command, each quoted by itself.
    model::AgentAuthMethod m;
    m.Type = "terminal";
    m.Args = r.args;
    EXPECT_EQ(authCommand(r.command, m), r.want);
  }
}

TEST(SettingsAIRules, SignInLinksAndMethodDetails) {
  testing::LoadCatalogue();
  // The scheme must be the very first text and in lower case. An upper-case scheme or a leading
  // space is refused rather than repaired, and so is an empty link.
  for (const char* ok : {"https://example.com/keys", "http://example.com"}) EXPECT_TRUE(webSignInLink(ok)) << ok;
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://x", " https://x", "httpx://x", ""})
    EXPECT_FALSE(webSignInLink(bad)) << bad;

  // A description, once trimmed, wins over the hint made from the variable names. Without one, an
  // env_var method lists its names and a terminal method has no detail at all.
  model::AgentAuthMethod m;
  m.Type = "env_var";
  m.Env = {"A_KEY", "B_KEY"};
  EXPECT_EQ(authMethodDetail(m), locales::SettingsAIAuthEnvHint("A_KEY, B_KEY"));
  m.Description = "  Paste a key  ";
  EXPECT_EQ(authMethodDetail(m), "Paste a key");
  m.Description.clear();
  m.Type = "terminal";
  EXPECT_EQ(authMethodDetail(m), "");
}

TEST(SettingsAIRules, VariableNamesProfilesAndModels) {
  testing::LoadCatalogue();
  // Commas, semicolons and whitespace all separate names, and the empty pieces between
  // neighbouring separators are dropped, so blank input gives an empty list and not one empty
  // name.
  EXPECT_EQ(splitEnvKeys("A, B;A\nC\t ,, ;"), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(splitEnvKeys(" "), std::vector<std::string>{});

  // With no profiles the select still holds one entry, whose value is the empty string.
  config::AISettings ai;
  const Choices none = aiProfileChoices(ai);
  EXPECT_EQ(none.labels, std::vector<std::string>{locales::SettingsAIProfileNone()});
  EXPECT_EQ(none.values, std::vector<std::string>{""});
  ai.Profiles = {{"w1", "Work", "", {}, "", {}}, {"p", "", "", {}, "", {}}, {"w2", "Work", "", {}, "", {}},
                 {"w3", "Work", "", {}, "", {}}};
  // A profile without a name shows its ID. Repeated names are numbered from the second on, in list
  // order: w1 stays "Work", w2 becomes "Work · 2" and w3 "Work · 3", with "p" in between not
  // counted. The values stay the IDs, so equal names still lead to different profiles.
  const Choices four = aiProfileChoices(ai);
  EXPECT_EQ(four.labels, (std::vector<std::string>{"Work", "p", "Work · 2", "Work · 3"}));
  EXPECT_EQ(four.values, (std::vector<std::string>{"w1", "p", "w2", "w3"}));

  // Unlike profiles, models that share a name are told apart by their value, and the first of them
  // gets it too: "Fast · v1", "Fast · v2". Names are trimmed before they are compared, and a model
  // without a name shows its value. "Deep x" already contains "x", so only x2 needs the addition.
  const Choices models = modelChoices({{"m", "v1", "Fast", ""},
                                       {"m", "v2", " Fast ", ""},
                                       {"m", "a", "Fast", ""},
                                       {"m", "c", "", ""},
                                       {"m", "x", "Deep x", ""},
                                       {"m", "x2", "Deep x", ""}});
  // A value the label already holds ("a" in "Fast") adds nothing.
  EXPECT_EQ(models.labels, (std::vector<std::string>{locales::SettingsAIModelDefault(), "Fast · v1", "Fast · v2",
                                                     "Fast", "c", "Deep x", "Deep x · x2"}));
  // The labels and the values run in parallel, the leading empty value standing for the default
  // entry, so an index into one is valid in the other.
  EXPECT_EQ(models.values, (std::vector<std::string>{"", "v1", "v2", "a", "c", "x", "x2"}));
}

TEST(SettingsAIRules, TheModelAProbeSettlesOn) {
  // The form may hold a model's value or its label: "large" and "Large" both settle on the value
  // "large". Anything else, an empty form included, falls back to the model the agent reports as
  // current.
  model::AgentProbe p;
  p.Models = {{"m", "small", "Small", ""}, {"m", "large", "Large", ""}, {"m", "tiny", "Tiny", ""}};
  p.Current = "tiny";
  struct row {
    std::string form, want;
  } rows[] = {{"large", "large"}, {"Large", "large"}, {"gone", "tiny"}, {"", "tiny"}};
  for (const row& r : rows) EXPECT_EQ(probeModel(p, r.form), r.want) << r.form;
  // A current model that is not in the list cannot be chosen, so the first listed one is taken. A
  // probe that lists no models gives the empty string.
  p.Current = "unlisted";
  EXPECT_EQ(probeModel(p, "gone"), "small");
  EXPECT_EQ(probeModel(model::AgentProbe{}, "large"), "");
}

TEST(SettingsAIRules, ProfileIdsNeverRepeat) {
  // Inserting into the set reports false for an ID already in it, which is how a repeat among the
  // fifty shows up.
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    const std::string id = newAIProfileID();
    EXPECT_EQ(id.rfind("profile-", 0), 0u) << id;
    EXPECT_TRUE(ids.insert(id).second) << id;
  }
  // The expected string needs its explicit length, as it contains zero bytes: two for "p1", then
  // one separator and one letter for each key, six in all. Without the 6 the literal would end at
  // its first zero byte and compare as "p1".
  EXPECT_EQ(aiSecretSignature("p1", {"A", "B"}), std::string("p1\0A\0B", 6));
}

// [SECTION] The form and the section

config::AgentProfile agentProfile(std::string id, std::string model) {
  // Name and command are derived from the ID, so a test can tell from any field which profile the
  // form is showing.
  config::AgentProfile p;
  p.ID = std::move(id);
  p.Name = "Agent " + p.ID;
  p.Command = "agent-" + p.ID;
  p.Args = {"--acp", "--quiet"};
  p.EnvKeys = {"API_KEY", "ORG"};
  p.Model = std::move(model);
  return p;
}

// Hands a settings section straight to the window, with no write to the settings store and no
// agent service, so these tests see only how the form is filled.
struct FormBench : AppBench<OpeningGit> {
  SettingsWindow& w() { return app->settingsWindow; }
  void apply(const config::AISettings& ai) {
    config::Settings s;
    s.AI = ai;
    w().applyAISettings(s);
  }
};

TEST(SettingsAIForm, ShowsTheActiveProfileOrTheBareSection) {
  FormBench b;
  config::AISettings ai;
  // The section has a model and profile "b" has none, so the form's model must come from the
  // section while its other fields come from the profile. The empty commit style must show up as
  // "conventional".
  ai.Model = "section-model";
  ai.CommitStyle = "";
  ai.Profiles = {agentProfile("a", "a-model"), agentProfile("b", "")};
  ai.ActiveProfile = "b";
  b.apply(ai);
  EXPECT_EQ(b.w().aiProfileID, "b");
  EXPECT_EQ(b.w().aiProfileName, "Agent b");
  EXPECT_EQ(b.w().aiCommand, "agent-b");
  EXPECT_EQ(b.w().aiArgs, "--acp --quiet");
  EXPECT_EQ(b.w().aiEnvKeys, "API_KEY, ORG");
  EXPECT_EQ(b.w().aiModel, "section-model") << "a profile without a model takes the section's";
  EXPECT_EQ(b.w().aiCommitStyle, "conventional");

  // Without profiles the section's own command shows, and what the last
  // profile left in the form goes.
  ai.Profiles.clear();
  // ActiveProfile still names "b" although the list is now empty. The form has to treat an ID
  // without a profile as no profile at all and clear the name, the ID and the variable names.
  ai.Command = "bare-agent";
  ai.Args = std::vector<std::string>{"-v"};
  ai.CommitStyle = "plain";
  b.apply(ai);
  EXPECT_EQ(b.w().aiProfileID, "");
  EXPECT_EQ(b.w().aiProfileName, "");
  EXPECT_EQ(b.w().aiCommand, "bare-agent");
  EXPECT_EQ(b.w().aiArgs, "-v");
  EXPECT_EQ(b.w().aiEnvKeys, "");
  EXPECT_EQ(b.w().aiModel, "section-model");
  EXPECT_EQ(b.w().aiCommitStyle, "plain");
}

TEST(SettingsAIForm, KeepsFetchedAnswersWhileTheirModelAndProfileStay) {
  // The model label belongs to a model, the stored-secret answers to a profile.
  struct tc {
    // The flags keepsLabel and keepsSecret are separate because the two answers depend on
    // different things, and each row changes one, both or neither of them.
    const char* name;
    std::string active, aModel, bModel;
    bool keepsLabel, keepsSecret;
  };
  // The last row is the telling one: both profiles use "a-model", so the label still fits after
  // the switch, but the stored-secret answers were given for profile "a" and must go.
  const std::vector<tc> cases = {
      {"nothing changed", "a", "a-model", "b-model", true, true},
      {"the profile's model changed", "a", "a-model-2", "b-model", false, true},
      {"another profile with another model", "b", "a-model", "b-model", false, false},
      {"another profile with the same model", "b", "a-model", "a-model", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh bench, so answers kept or dropped by one row cannot leak into
    // the next.
    FormBench b;
    config::AISettings ai;
    ai.Profiles = {agentProfile("a", "a-model"), agentProfile("b", c.bModel)};
    ai.ActiveProfile = "a";
    b.apply(ai);
    // These three fields are set by hand, as if a probe and a status lookup had already answered
    // for profile "a" and its model. The signature goes with the status map, and both must be kept
    // or dropped together.
    b.w().aiModelLabel = "A model";
    b.w().aiSecretSet = {{"API_KEY", true}};
    b.w().aiSecretSig = aiSecretSignature("a", {"API_KEY", "ORG"});

    ai.ActiveProfile = c.active;
    ai.Profiles[0].Model = c.aModel;
    // The second apply is the step under test: it compares the incoming section with what the form
    // still holds from the first.
    b.apply(ai);
    EXPECT_EQ(b.w().aiModelLabel.empty(), !c.keepsLabel);
    EXPECT_EQ(b.w().aiSecretSet.empty(), !c.keepsSecret);
    EXPECT_EQ(b.w().aiSecretSig.empty(), !c.keepsSecret);
  }
}

// [SECTION] The tab drawn headless

// An agent service whose answers a test sets. Like the real one, it takes a
// secret only for a variable the stored profile lists.
class FakeAI : public ports::AIAPI {
 public:
  // The count lets a test show that detection is not started again by a redraw or by returning to
  // the tab.
  std::vector<model::AgentCandidate> DetectAgents() override {
    ++detects;
    return candidates;
  }
  Result<model::AgentProbe> Probe(const ctx::Context&, const std::string& command,
                                  const std::vector<std::string>& args) override {
    // The call is recorded with its arguments joined on, and without a trailing space when there
    // are none, so tests can compare whole command lines.
    probes.push_back(joinArgs(args).empty() ? command : command + " " + joinArgs(args));
    // An answer set for one command goes before the shared one, which lets two agents answer
    // differently in the same test.
    if (auto it = answers.find(command); it != answers.end()) return it->second;
    return probe;
  }
  Err Authenticate(const ctx::Context&, const std::string& command, const std::vector<std::string>&,
                   const std::string& method) override {
    auths.push_back(command + " " + method);
    return authErr;
  }
  std::map<std::string, bool> SecretStatus(const std::string& id, const std::vector<std::string>& keys) override {
    statuses.push_back(id + ":" + joinArgs(keys));
    std::map<std::string, bool> out;
    // Only names with a stored value are put in the map. A name that is absent means nothing is
    // stored, so an empty map is a valid answer.
    for (const std::string& k : keys)
      if (stored.count(id + "." + k)) out[k] = true;
    return out;
  }
  Err SetEnvSecret(const std::string& id, const std::string& key, const std::string& value) override {
    // The scripted failure is checked before the profile lookup, so it refuses the value whatever
    // the settings hold, and nothing is stored.
    if (setErr) return setErr;
    bool listed = false;
    // This looks at the settings as they are when the call runs. A value for a name that was only
    // typed is therefore refused unless the form was written first, which is the order the window
    // has to keep.
    for (const auto& p : settings->cur.AI.Profiles)
      if (p.ID == id)
        for (const auto& k : p.EnvKeys) listed = listed || k == key;
    if (!listed) return apperr::New(apperr::Kind::Validation, "ai.secret", "the variable is not part of this profile");
    stored[id + "." + key] = value;
    return nullptr;
  }
  Err DeleteEnvSecret(const std::string& id, const std::string& key) override {
    // The request is recorded even when nothing is stored under the name; erasing a missing key
    // does nothing. An empty list thus proves that no deletion was asked for.
    deletes.push_back(id + "." + key);
    stored.erase(id + "." + key);
    return nullptr;
  }

  // Not owned. AIBench points it at its own settings, and SetEnvSecret reads through it without a
  // check, so it must be set before a value is saved.
  testing::MemorySettings* settings = nullptr;
  std::vector<model::AgentCandidate> candidates;
  Result<model::AgentProbe> probe = model::AgentProbe{};
  std::map<std::string, Result<model::AgentProbe>> answers;
  Err authErr, setErr;
  int detects = 0;
  std::vector<std::string> probes, auths, statuses, deletes;
  // Keyed by profile ID, a dot and the variable name, as in "p1.NEW_KEY".
  std::map<std::string, std::string> stored;
};

// The current model is deliberately neither the first nor the last in the list, so a test that
// finds "tiny" stored knows it came from Current. Its label differs from its value, which shows
// whether a check looks at the select or at the settings.
model::AgentProbe scriptedProbe() {
  model::AgentProbe p;
  p.Name = "scripted";
  p.Version = "1.2.3";
  p.Models = {{"model", "small", "small", ""}, {"model", "tiny", "Fast tiny", ""}, {"model", "large", "large", ""}};
  p.Current = "tiny";
  return p;
}

const model::AgentCandidate kOpenCode{"opencode", "OpenCode", "/bin/opencode", {"acp"}};
const model::AgentCandidate kGemini{"gemini", "Gemini CLI", "/bin/gemini", {"--experimental-acp"}};

// The label a card is found by when a test clicks it or reads its state. It includes the command
// as well as the ID, so it must change together with the label the window draws.
std::string card(const model::AgentCandidate& c) { return "ai-agent-" + c.ID + "-" + c.Command; }

// Runs the whole app with the settings window open on the AI tab over a FakeAI. Background work
// waits under its task name until the test calls finish, so a test decides when and in what order
// answers land, and can look at the state in between.
struct AIBench : testing::SettingsWindowed<AppBench<OpeningGit>> {
  std::shared_ptr<FakeAI> ai;

  // The base class is built before the member ai, so the service is passed to it from the
  // parameter fake. Reading ai at that point would read a member that does not exist yet.
  explicit AIBench(std::vector<model::AgentCandidate> found = {}, const std::function<void(config::Settings&)>& seed = {},
                   std::shared_ptr<FakeAI> fake = std::make_shared<FakeAI>())
      : SettingsWindowed(780, 2000, Clocks::Real, withAI(fake)), ai(fake) {
    ai->settings = settings.get();
    ai->candidates = std::move(found);
    ai->probe = scriptedProbe();
    if (seed) {
      // The seed goes through the settings store, like a real write, and the saved result is then
      // handed to the app, so the form and the store start out equal.
      auto [saved, err] = settings->Update([&](config::Settings& s) -> Err {
        seed(s);
        return nullptr;
      });
      EXPECT_FALSE(err);
      app->ApplySettingsSnapshot(saved);
    }
    // The tab is opened by setting the fields. Detection starts when it is drawn, so a test can
    // still change the fake's answers between building the bench and its first frames().
    w().settingsOpen = true;
    w().settingsTab = SettingsTab::AI;
  }
  static ports::Services withAI(const std::shared_ptr<FakeAI>& fake) {
    ports::Services s;
    s.AI = fake;
    return s;
  }
  SettingsWindow& w() { return app->settingsWindow; }
  // What has been written, as opposed to what the form holds in w(). Many checks here turn on the
  // difference between the two.
  const config::AISettings& stored() const { return settings->cur.AI; }

  // Types into the text field drawn under `placeholder`, replacing its text.
  void type(const std::string& placeholder, const std::string& text) {
    // A failed ASSERT leaves only this helper and not the calling test, which goes on and reports
    // its own failures after this one.
    ASSERT_TRUE(click(placeholder));
    // The selection, the key press and the new text each get frames of their own. ImGui takes up
    // queued input when a frame begins, so the field has to be drawn between the steps for each to
    // act on the result of the one before.
    gui.Press('A', true);
    frames(1);
    gui.Press(261);
    frames(1);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frames(2);
  }
  bool toasted(const std::string& text) const { return app->toastMsg == text; }
};

TEST(SettingsAITab, TheOnlyAgentFoundIsChosenWrittenProbedAndItsCurrentModelSaved) {
  AIBench b({kOpenCode});
  b.frames();
  ASSERT_TRUE(b.started("ai.detect"));
  // Several frames have been drawn while the detection is still waiting, and each of them could
  // have asked for another.
  EXPECT_EQ(b.count("ai.detect"), 1) << "a running detection is not started twice";
  ASSERT_TRUE(b.finish("ai.detect"));
  // With exactly one agent found and no command configured, landing the detection already writes
  // the command and its arguments, before the probe has answered.
  EXPECT_EQ(b.stored().Command, "/bin/opencode");
  EXPECT_EQ(*b.stored().Args, std::vector<std::string>{"acp"});
  EXPECT_FALSE(b.stored().Enabled) << "choosing an agent leaves the switch as it was";
  EXPECT_TRUE(b.w().aiProbing);
  EXPECT_EQ(b.shown(card(kOpenCode)), "matched · " + locales::SettingsAITesting());
  ASSERT_TRUE(b.finish("ai.probe"));
  EXPECT_EQ(b.ai->probes, std::vector<std::string>{"/bin/opencode acp"});
  // The form had no model, so the probe's current one is taken and saved.
  EXPECT_EQ(b.stored().Model, "tiny") << "the agent's current model";
  EXPECT_EQ(b.shown(card(kOpenCode)), "matched · Connected · 1.2.3");
  // The select shows the label, while the settings hold the value "tiny".
  EXPECT_EQ(b.shown(locales::SettingsAIModel()), "Fast tiny");

  // The result is held: the tab drawn again, or after leaving it, asks nothing.
  b.w().settingsTab = SettingsTab::General;
  b.frames();
  b.w().settingsTab = SettingsTab::AI;
  b.frames();
  EXPECT_EQ(b.ai->detects, 1);
  EXPECT_FALSE(b.started("ai.probe"));
  // Clicking the connected card does nothing either.
  ASSERT_TRUE(b.click(card(kOpenCode)));
  EXPECT_FALSE(b.started("ai.probe"));

  b.pick(locales::SettingsAIModel(), "large");
  EXPECT_EQ(b.stored().Model, "large");
  // The default entry is stored as an empty model and not as a name of its own.
  b.pick(locales::SettingsAIModel(), locales::SettingsAIModelDefault());
  EXPECT_EQ(b.stored().Model, "");
}

TEST(SettingsAITab, AConfiguredCommandIsProbedOnceAndAnotherCardSwitches) {
  AIBench b({kOpenCode, kGemini}, [](config::Settings& s) {
    // The configured command equals one of the two agents found, so its card is the matched one
    // and no choice has to be made by the tab.
    s.AI.Command = "/bin/gemini";
    s.AI.Args = std::vector<std::string>{"--experimental-acp"};
    s.AI.Model = "large";
  });
  b.frames();
  ASSERT_TRUE(b.finish("ai.detect"));
  b.frames();
  EXPECT_NE(b.probe(locales::SettingsAIPickHint()), nullptr);
  ASSERT_TRUE(b.finish("ai.probe"));
  EXPECT_EQ(b.stored().Model, "large") << "the saved model is still listed";
  // Scan again: the cards hide until it ends, and the command is not probed again.
  ASSERT_TRUE(b.click(locales::SettingsAIDetect()));
  EXPECT_EQ(b.probe(card(kGemini)), nullptr);
  ASSERT_TRUE(b.finish("ai.detect"));
  EXPECT_FALSE(b.started("ai.probe"));

  // Only this command fails from here on; "/bin/gemini" still gets the shared answer. The entry
  // stays in place, so every later probe of OpenCode fails as well.
  b.ai->answers.emplace("/bin/opencode", apperr::New(apperr::Kind::AITimeout, "ai.probe.initialize", "deadline exceeded"));
  ASSERT_TRUE(b.click(card(kOpenCode)));
  // The choice is written on the click, before the probe has said whether the agent works.
  EXPECT_EQ(b.stored().Command, "/bin/opencode");
  ASSERT_TRUE(b.finish("ai.probe"));
  EXPECT_EQ(b.shown(card(kOpenCode)), "matched · " + locales::SettingsAIProbeFailed());
  EXPECT_EQ(b.shown(card(kGemini)), "");
  EXPECT_EQ(b.stored().Model, "large") << "a failed probe saves nothing";
  // A failed card probes again when clicked, as does Retry.
  ASSERT_TRUE(b.click(card(kOpenCode)));
  ASSERT_TRUE(b.finish("ai.probe"));
  ASSERT_TRUE(b.click(locales::SettingsAIRetry()));
  EXPECT_TRUE(b.finish("ai.probe"));
  // One probe of the configured Gemini, then three of OpenCode: the switch, the click on the
  // failed card and Retry.
  EXPECT_EQ(b.ai->probes.size(), 4u);
}

TEST(SettingsAITab, ALateAnswerOfAnEarlierProbeIsDropped) {
  // Both orders: the older probe landing after the newer, and before it.
  for (bool olderLast : {true, false}) {
    SCOPED_TRACE(olderLast ? "older last" : "older first");
    AIBench b({kOpenCode, kGemini});
    b.frames();
    ASSERT_TRUE(b.finish("ai.detect"));
    model::AgentProbe a = scriptedProbe();
    a.Models = {{"model", "a-model", "A", ""}};
    a.Current = "a-model";
    // The older probe gets a model list of its own, so its answer would be visible if it were
    // taken by mistake.
    b.ai->answers.emplace("/bin/opencode", a);
    ASSERT_TRUE(b.click(card(kOpenCode)));
    ASSERT_TRUE(b.click(card(kGemini)));
    // Both probes are waiting now: OpenCode's first, Gemini's second. The click on the second card
    // did not wait for the first to end.
    ASSERT_EQ(b.count("ai.probe"), 2);
    if (olderLast) {
      // Index 1 is the newer probe; the plain finish that follows takes the older one left over.
      ASSERT_TRUE(b.finishAt("ai.probe", 1));
      ASSERT_TRUE(b.finish("ai.probe"));
    } else {
      // The oldest waiting probe lands first. Its answer belongs to a card no longer chosen, so it
      // must change neither the result nor the busy state.
      ASSERT_TRUE(b.finish("ai.probe"));
      EXPECT_TRUE(b.w().aiProbing) << "only the current probe ends the wait";
      ASSERT_TRUE(b.finish("ai.probe"));
    }
    EXPECT_FALSE(b.w().aiProbing);
    EXPECT_EQ(b.stored().Command, "/bin/gemini");
    EXPECT_EQ(b.stored().Model, "tiny") << "the other agent's model never lands";
    // Three models is the shared scripted list; OpenCode's own answer has just one.
    EXPECT_EQ(b.w().aiProbe.Models.size(), 3u);
  }
}

TEST(SettingsAITab, AnEditedCommandDropsWhatWasFoundAndACustomFailureIsALine) {
  // The command belongs to none of the agents found, so there is no matching card to carry its
  // state and the failure has to appear as a line of its own.
  AIBench b({kGemini}, [](config::Settings& s) { s.AI.Command = "/opt/custom-agent"; });
  b.ai->probe = apperr::New(apperr::Kind::AIProtocol, "ai.probe.start", "exec failed");
  b.frames();
  ASSERT_TRUE(b.finish("ai.detect"));
  b.frames();
  EXPECT_NE(b.probe(locales::SettingsAICustomActive()), nullptr);
  ASSERT_TRUE(b.finish("ai.probe"));
  // The line joins the status, the text for the kind of error and the error's own details, so the
  // cause can be read without opening a log.
  const std::string line = locales::SettingsAIProbeFailed() + " · " + locales::ErrorsAIProtocol() + " · " +
                           apperr::New(apperr::Kind::AIProtocol, "ai.probe.start", "exec failed").Text();
  b.frames();
  EXPECT_NE(b.probe(line), nullptr) << b.w().aiProbeErr;
  EXPECT_NE(b.probe(locales::SettingsAIRetry()), nullptr);

  ASSERT_TRUE(b.click(locales::SettingsAIShowAdvanced()));
  b.type(locales::SettingsAICommandPlaceholder(), "/opt/other");
  // The old error described the old command. Typing clears it and also marks the new command as
  // not yet probed.
  EXPECT_TRUE(b.w().aiProbeErr.empty());
  EXPECT_FALSE(b.w().aiProbeAttempted);
  EXPECT_EQ(b.stored().Command, "/opt/custom-agent") << "an edit saves nothing by itself";
  EXPECT_EQ(b.probe(line), nullptr);
  b.ai->probe = scriptedProbe();
  ASSERT_TRUE(b.click(locales::SettingsAITest()));
  ASSERT_TRUE(b.finish("ai.probe"));
  EXPECT_EQ(b.stored().Command, "/opt/other") << "a successful probe saves what was typed";

  // A probe whose agent the form no longer names lands without effect.
  ASSERT_TRUE(b.click(locales::SettingsAITest()));
  // The command changes while its probe is still waiting. When the answer lands, the wait ends,
  // but the result is not kept and neither the old nor the new text is written.
  b.type(locales::SettingsAICommandPlaceholder(), "/opt/third");
  ASSERT_TRUE(b.finish("ai.probe"));
  EXPECT_FALSE(b.w().aiProbing);
  EXPECT_TRUE(b.w().aiProbe.Name.empty());
  EXPECT_EQ(b.stored().Command, "/opt/other");
}

TEST(SettingsAITab, ADetectionThatFailsIsNotStartedAgainByEveryFrame) {
  AIBench b({kOpenCode});
  b.frames();
  // The detection ends with an error and leaves no agents behind. A tab that went only by its
  // empty list would start again on each of the next four frames.
  ASSERT_TRUE(b.finish("ai.detect", apperr::New(apperr::Kind::Cancelled, "ai.detect", "cancelled")));
  b.frames(4);
  EXPECT_FALSE(b.started("ai.detect"));
  EXPECT_EQ(b.w().aiProbeErr, locales::ErrorsCancelled());
  EXPECT_NE(b.probe(locales::SettingsAIRetry()), nullptr);
}

TEST(SettingsAITab, SignInMethodsByKind) {
  model::AgentProbe needs;
  needs.Name = "scripted";
  needs.NeedsAuth = true;
  // One method of each kind: "agent" signs in through the service, "terminal" offers a command to
  // copy, and "env_var" names variables and may carry a link. The fourth has a link that is not a
  // web address, to show that no button is drawn for it.
  needs.Auth = {{"login", "Log in", "Sign in with a browser", "agent", "", {}, {}},
                {"term", "Terminal", "", "terminal", "", {"login", "--it's"}, {}},
                {"key", "API key", "", "env_var", "https://example.com/keys", {}, {"FQ_AGENT_KEY"}},
                {"file-key", "Key file", "", "env_var", "file:///etc/passwd", {}, {"FQ_AGENT_FILE"}}};
  AIBench b({kOpenCode});
  b.ai->probe = needs;
  b.frames();
  ASSERT_TRUE(b.finish("ai.detect"));
  ASSERT_TRUE(b.finish("ai.probe"));
  EXPECT_EQ(b.shown(card(kOpenCode)), "matched · " + locales::SettingsAINeedsSignIn());
  EXPECT_NE(b.probe(locales::SettingsAISignInNeeded()), nullptr);
  // Until the sign-in is done there is no model list to choose from, so the select is not drawn.
  EXPECT_EQ(b.probe(locales::SettingsAIModel()), nullptr);
  // This method has no description, so its detail is made from the variable name.
  EXPECT_EQ(b.shown("API key"), locales::SettingsAIAuthEnvHint("FQ_AGENT_KEY"));

  ASSERT_TRUE(b.click(locales::SettingsAIAuthCopy()));
  // Without the C++ escapes the copied text is /bin/opencode login '--it'\''s', quoted so that it
  // can be pasted into a shell.
  EXPECT_EQ(b.host->copied, std::vector<std::string>{"/bin/opencode login '--it'\\''s'"});
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchCopied());
  // One link button: the file address gets none.
  b.frames();
  int links = 0;
  for (const ProbeItem& p : b.app->probe) links += p.Label == locales::SettingsAIAuthLink();
  EXPECT_EQ(links, 1);
  ASSERT_TRUE(b.click(locales::SettingsAIAuthLink()));
  EXPECT_EQ(b.host->urls, std::vector<std::string>{"https://example.com/keys"});

  b.ai->authErr = apperr::New(apperr::Kind::AIAuth, "ai.authenticate", "refused");
  ASSERT_TRUE(b.click(locales::SettingsAISignIn()));
  EXPECT_TRUE(b.w().aiAuthBusy);
  ASSERT_TRUE(b.finish("ai.authenticate"));
  EXPECT_EQ(b.w().aiAuthErr, locales::ErrorsAIAuth());
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsAIAuth());
  // A refused sign-in changes nothing about the agent, so it is not probed again.
  EXPECT_FALSE(b.started("ai.probe"));

  b.ai->authErr = nullptr;
  // Set before the sign-in, because a successful one starts a new probe, which must then find the
  // agent ready.
  b.ai->probe = scriptedProbe();
  // The banner offers a "Sign in" of its own, above the page.
  ASSERT_TRUE(b.click(locales::SettingsAISignIn(), true));
  ASSERT_TRUE(b.finish("ai.authenticate"));
  EXPECT_EQ(b.ai->auths.back(), "/bin/opencode login");
  EXPECT_TRUE(b.app->errorMsg.empty());
  EXPECT_EQ(b.app->toastMsg, locales::SettingsAISignedIn());
  ASSERT_TRUE(b.finish("ai.probe")) << "a sign-in probes again";
  EXPECT_EQ(b.stored().Model, "tiny");
}

TEST(SettingsAITab, TheSwitchAndStyleWriteAndARefusedWriteLeavesThem) {
  AIBench b;
  b.frames();
  ASSERT_TRUE(b.click(locales::SettingsAIEnabled()));
  EXPECT_FALSE(b.stored().Enabled) << "no command anywhere";
  EXPECT_EQ(b.shown(locales::SettingsAIEnabled()), "off");

  // The command is put into the form only. The switch can now be turned on, and the write that
  // does so has to carry this unsaved command along.
  b.w().aiCommand = "/bin/agent";
  // The failure is good for one write, so it is set again before the second attempt below.
  b.settings->failNext = apperr::New(apperr::Kind::IO, "config.save", "disk full");
  ASSERT_TRUE(b.click(locales::SettingsAIEnabled()));
  EXPECT_EQ(b.shown(locales::SettingsAIEnabled()), "off");
  b.settings->failNext = apperr::New(apperr::Kind::IO, "config.save", "disk full");
  b.pick(locales::SettingsAICommitStyle(), locales::SettingsAICommitStylePlain());
  // After a refused write the control shows the stored style again and not the one just picked.
  EXPECT_EQ(b.shown(locales::SettingsAICommitStyle()), locales::SettingsAICommitStyleConventional());
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsIO());
  EXPECT_EQ(b.app->toastMsg, locales::ToastSettingsFailed());
  // Neither of the two refused writes raises the revision.
  EXPECT_EQ(b.settings->revision, 1);

  ASSERT_TRUE(b.click(locales::SettingsAIEnabled()));
  EXPECT_TRUE(b.stored().Enabled);
  EXPECT_EQ(b.stored().Command, "/bin/agent") << "the switch writes the whole form";
  b.pick(locales::SettingsAICommitStyle(), locales::SettingsAICommitStylePlain());
  EXPECT_EQ(b.stored().CommitStyle, "plain");
  EXPECT_EQ(b.shown(locales::SettingsAIEnabled()), "on");
}

TEST(SettingsAIProfiles, NewSelectAndDeleteProfiles) {
  AIBench b({}, [](config::Settings& s) {
    s.AI.Command = "/bin/agent";
    s.AI.Args = std::vector<std::string>{"--acp"};
    s.AI.Model = "m1";
  });
  b.frames();
  // With no profile chosen there is nothing to delete, and the name field is not drawn either.
  EXPECT_FALSE(b.enabled(locales::SettingsAIProfileDelete()));
  EXPECT_EQ(b.shown(locales::SettingsAIProfile()), locales::SettingsAIProfileNone());
  EXPECT_EQ(b.probe(locales::SettingsAIProfileName()), nullptr);

  ASSERT_TRUE(b.click(locales::SettingsAIProfileNew()));
  ASSERT_EQ(b.stored().Profiles.size(), 1u);
  // Taken as a copy on purpose. The next new profile changes the vector, and a reference into it
  // could be left dangling.
  const config::AgentProfile first = b.stored().Profiles[0];
  EXPECT_EQ(first.Name, locales::SettingsAIProfileDefaultName("1"));
  // A new profile starts from what the form holds, here the bare section's command, arguments and
  // model.
  EXPECT_EQ(first.Command, "/bin/agent");
  EXPECT_EQ(first.Args, std::vector<std::string>{"--acp"});
  EXPECT_EQ(first.Model, "m1");
  EXPECT_EQ(b.stored().ActiveProfile, first.ID);
  EXPECT_TRUE(b.toasted(locales::SettingsAISaved()));
  ASSERT_TRUE(b.click(locales::SettingsAIProfileNew()));
  ASSERT_EQ(b.stored().Profiles.size(), 2u);
  EXPECT_EQ(b.stored().Profiles[1].Name, locales::SettingsAIProfileDefaultName("2"));
  EXPECT_NE(b.stored().Profiles[1].ID, first.ID);
  EXPECT_EQ(b.shown(locales::SettingsAIProfile()), locales::SettingsAIProfileDefaultName("2"));

  // Same names are told apart; choosing the second activates it, and an
  // unsaved edit of the name goes.
  ASSERT_TRUE(b.settings->Update([](config::Settings& s) -> Err {
                         // The change is made in the store, past the window, and reaches it only
                         // through the snapshot applied below.
                         for (auto& p : s.AI.Profiles) p.Name = "Work";
                         s.AI.ActiveProfile = s.AI.Profiles[0].ID;
                         return nullptr;
                       })
                  .second == nullptr);
  b.app->ApplySettingsSnapshot(b.settings->cur);
  EXPECT_EQ(b.shown(locales::SettingsAIProfile()), "Work") << "the select follows a choice made elsewhere";
  // The seed, the two new profiles and the update above make four writes; a fifth would mean that
  // following the snapshot had written it back.
  EXPECT_EQ(b.settings->revision, 4) << "and writes nothing back";
  b.w().aiProfileName = "Unsaved";
  b.pick(locales::SettingsAIProfile(), "Work · 2");
  EXPECT_EQ(b.stored().ActiveProfile, b.stored().Profiles[1].ID);
  EXPECT_EQ(b.w().aiProfileName, "Work");
  // The unsaved name belonged to the first profile and was dropped by the switch, so it landed on
  // neither of the two.
  EXPECT_EQ(b.stored().Profiles[0].Name, "Work");

  // Deleting asks, naming the profile; the next one is then active and the
  // credential store is not touched.
  b.w().aiProfileName = "Second";
  // The question uses the name in the form, "Second", although the stored profile is still called
  // "Work".
  ASSERT_TRUE(b.click(locales::SettingsAIProfileDelete()));
  ASSERT_TRUE(b.app->confirmOpen());
  EXPECT_EQ(b.app->confirmEntry(b.app->confirmPayload)->Message, locales::SettingsAIProfileDeleteMessage("Second"));
  // Nothing is deleted until the confirmation is pressed. The active second profile then goes and
  // the remaining first one takes its place.
  b.app->confirmPress(*b.app->confirmEntry(b.app->confirmPayload));
  ASSERT_EQ(b.stored().Profiles.size(), 1u);
  EXPECT_EQ(b.stored().ActiveProfile, first.ID);
  EXPECT_TRUE(b.toasted(locales::SettingsAIProfileDeleted()));
  EXPECT_TRUE(b.ai->deletes.empty());

  // The last one gone, the form falls back to the top-level keys, which the
  // last write left as that profile had them.
  b.app->requestConfirm(DeleteAIProfileConfirm{});
  // The dialog was opened directly here, and pressing it runs the same deletion as the button
  // does.
  b.app->confirmPress(*b.app->confirmEntry(b.app->confirmPayload));
  EXPECT_TRUE(b.stored().Profiles.empty());
  EXPECT_EQ(b.w().aiProfileID, "");
  EXPECT_EQ(b.w().aiCommand, "/bin/agent");
  EXPECT_EQ(b.shown(locales::SettingsAIProfile()), locales::SettingsAIProfileNone());
  EXPECT_FALSE(b.enabled(locales::SettingsAIProfileDelete()));
}

TEST(SettingsAIProfiles, ASecretForANameJustTypedIsStoredAndForgotten) {
  AIBench b({}, [](config::Settings& s) {
    s.AI.Command = "/bin/agent";
    // ActiveProfile is not set, and the form takes the first profile, as the lookup for "p1" below
    // shows.
    s.AI.Profiles = {{"p1", "Work", "/bin/agent", {}, "", {"OLD_KEY"}}};
  });
  b.frames();
  ASSERT_TRUE(b.finish("ai.secret.status"));
  EXPECT_EQ(b.ai->statuses, std::vector<std::string>{"p1:OLD_KEY"});
  EXPECT_EQ(b.shown(locales::SettingsAIProfileSecretKey()), "OLD_KEY");

  // NEW_KEY is typed twice and with mixed separators; it is written once, in the order of its
  // first mention.
  b.type(locales::SettingsAIProfileEnvPlaceholder(), "NEW_KEY; OLD_KEY, NEW_KEY");
  EXPECT_EQ(b.stored().Profiles[0].EnvKeys, std::vector<std::string>{"OLD_KEY"}) << "typing saves nothing";
  ASSERT_TRUE(b.finish("ai.secret.status")) << "the status is asked for the names typed";
  // The variable select moves to the first of the names now typed, even though it has not been
  // saved yet.
  EXPECT_EQ(b.shown(locales::SettingsAIProfileSecretKey()), "NEW_KEY");
  // Save needs a value and Delete needs a stored one, and at this point there is neither.
  EXPECT_FALSE(b.enabled(locales::SettingsAIProfileSecretSave()));
  EXPECT_FALSE(b.enabled(locales::SettingsAIProfileSecretDelete()));
  EXPECT_NE(b.probe(locales::SettingsAIProfileSecretMissing()), nullptr);

  b.type(locales::SettingsAIProfileSecretPlaceholder(), "s3cret-value");
  ASSERT_TRUE(b.click(locales::SettingsAIProfileSecretSave()));
  EXPECT_EQ(b.stored().Profiles[0].EnvKeys, (std::vector<std::string>{"NEW_KEY", "OLD_KEY"}))
      << "the form is written before the value is sent";
  EXPECT_FALSE(b.enabled(locales::SettingsAIProfileSecretDelete())) << "busy";
  // The call runs when the test finishes it and not on the click, so an error set in between still
  // decides its outcome.
  b.ai->setErr = apperr::New(apperr::Kind::AISecret, "ai.secret.set", "store locked");
  ASSERT_TRUE(b.finish("ai.secret.set"));
  EXPECT_EQ(b.w().aiSecretValue, "s3cret-value") << "a refused value stays typed";
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsAISecret());
  b.ai->setErr = nullptr;
  // The second attempt needs no retyping, and the fake accepts it because the first one already
  // wrote NEW_KEY to the profile.
  ASSERT_TRUE(b.click(locales::SettingsAIProfileSecretSave()));
  ASSERT_TRUE(b.finish("ai.secret.set"));
  EXPECT_EQ(b.ai->stored.at("p1.NEW_KEY"), "s3cret-value");
  EXPECT_TRUE(b.w().aiSecretValue.empty());
  EXPECT_TRUE(b.toasted(locales::SettingsAIProfileSecretSaved()));
  b.frames();
  EXPECT_NE(b.probe(locales::SettingsAIProfileSecretStored()), nullptr);
  // Lookups still waiting are let through, to show that their answers agree with the saved state
  // and leave Delete enabled.
  b.finishAll("ai.secret.status");
  EXPECT_TRUE(b.enabled(locales::SettingsAIProfileSecretDelete()));
  // The value must not have ended up among the variable names written to the settings.
  for (const auto& p : b.stored().Profiles)
    for (const auto& k : p.EnvKeys) EXPECT_EQ(k.find("s3cret"), std::string::npos);

  ASSERT_TRUE(b.click(locales::SettingsAIProfileSecretDelete()));
  ASSERT_TRUE(b.finish("ai.secret.delete"));
  EXPECT_EQ(b.ai->deletes, std::vector<std::string>{"p1.NEW_KEY"});
  EXPECT_TRUE(b.toasted(locales::SettingsAIProfileSecretDeleted()));
  EXPECT_FALSE(b.enabled(locales::SettingsAIProfileSecretDelete()));
}

// A key pasted into the names as "NAME=value" (or alone) is refused with a
// pointer to the secret field; the names stored stay, and the value reaches
// neither the settings nor the credential store's lookups.
TEST(SettingsAIProfiles, AValueTypedAmongTheNamesIsRefused) {
  AIBench b({}, [](config::Settings& s) {
    s.AI.Command = "/bin/agent";
    s.AI.Profiles = {{"p1", "Work", "/bin/agent", {}, "", {"OLD_KEY"}}};
  });
  b.frames();
  ASSERT_TRUE(b.finish("ai.secret.status"));
  EXPECT_EQ(b.probe(locales::SettingsAIProfileEnvValueRefused()), nullptr);
  // The refusal sends the value to the secret field below only where one is drawn.
  struct Typed {
    const char* text;
    bool secretField;
  } typedCases[] = {{"OLD_KEY, ANTHROPIC_API_KEY=sk-live-123", true}, {"sk-live-123", false},
                    {"OLD_KEY = sk-live-123", true}};
  // The first and third texts still contain a usable name, so the secret field is drawn and the
  // refusal can point to it. The second is a value alone, which leaves no name to store anything
  // under and gets the other message.
  for (const Typed& t : typedCases) {
    const char* typed = t.text;
    const std::string refusal = t.secretField ? locales::SettingsAIProfileEnvValueRefused()
                                              : locales::SettingsAIProfileEnvValueRefusedNoName();
    b.type(locales::SettingsAIProfileEnvPlaceholder(), typed);
    b.finishAll("ai.secret.status");
    b.frames();
    EXPECT_NE(b.probe(refusal), nullptr) << typed;
    EXPECT_EQ(b.probe(locales::SettingsAIProfileSecretPlaceholder()) != nullptr, t.secretField) << typed;
    // Saving is called directly. It has to refuse the whole form with the same message that the
    // tab shows, leaving OLD_KEY as the only stored name in each case.
    b.w().persistAISettings(true);
    EXPECT_TRUE(b.toasted(refusal)) << typed;
    EXPECT_EQ(b.stored().Profiles[0].EnvKeys, std::vector<std::string>{"OLD_KEY"}) << typed;
  }
  // Lookups run while the user types, before any save, so every request made during the three
  // cases is searched for the value.
  for (const std::string& asked : b.ai->statuses) EXPECT_EQ(asked.find("sk-live"), std::string::npos) << asked;

  // With the value removed, the same two names are accepted and the refusal disappears without a
  // save.
  b.type(locales::SettingsAIProfileEnvPlaceholder(), "OLD_KEY, ANTHROPIC_API_KEY");
  EXPECT_EQ(b.probe(locales::SettingsAIProfileEnvValueRefused()), nullptr);
  b.w().persistAISettings(true);
  EXPECT_TRUE(b.toasted(locales::SettingsAISaved()));
  EXPECT_EQ(b.stored().Profiles[0].EnvKeys, (std::vector<std::string>{"OLD_KEY", "ANTHROPIC_API_KEY"}));
}

TEST(SettingsAIProfiles, AStatusAnswerForNamesNoLongerTypedIsDropped) {
  AIBench b({}, [](config::Settings& s) { s.AI.Profiles = {{"p1", "Work", "/bin/agent", {}, "", {"A"}}}; });
  // A value is stored for A, so its lookup gives a non-empty answer. Without it the map would be
  // empty whether or not the late answer was dropped.
  b.ai->stored["p1.A"] = "x";
  b.frames();
  b.w().aiEnvKeys = "B";
  b.frames();
  // The first lookup is still waiting when the names change, and the change starts a second one
  // beside it.
  ASSERT_EQ(b.count("ai.secret.status"), 2);
  // The oldest lookup lands first, so this is the answer for A.
  ASSERT_TRUE(b.finish("ai.secret.status"));
  EXPECT_TRUE(b.w().aiSecretSet.empty()) << "the answer for A came after B was typed";
  ASSERT_TRUE(b.finish("ai.secret.status"));
  EXPECT_EQ(b.ai->statuses, (std::vector<std::string>{"p1:A", "p1:B"}));
}

TEST(SettingsAIModels, AModelTheProbeDidNotListBecomesTheDefaultAtOnce) {
  AIBench b({kOpenCode}, [](config::Settings& s) {
    // Both profiles run the same command with the same arguments, so switching between them leaves
    // the probe result valid and needs no new probe.
    s.AI.Profiles = {{"p1", "One", "/bin/opencode", {"acp"}, "small", {}},
                     {"p2", "Two", "/bin/opencode", {"acp"}, "unlisted", {}}};
  });
  b.frames();
  ASSERT_TRUE(b.finish("ai.detect"));
  ASSERT_TRUE(b.finish("ai.probe"));
  EXPECT_EQ(b.shown(locales::SettingsAIModel()), "small");
  // The probe result stays across the switch; the new profile's model is
  // not among it.
  b.pick(locales::SettingsAIProfile(), "Two");
  EXPECT_EQ(b.stored().ActiveProfile, "p2");
  EXPECT_EQ(b.shown(locales::SettingsAIModel()), locales::SettingsAIModelDefault());
  // The correction is written both to the active profile and to the section's own model, while the
  // profile left behind keeps its "small".
  EXPECT_EQ(b.stored().Profiles[1].Model, "");
  EXPECT_EQ(b.stored().Model, "");
  EXPECT_EQ(b.stored().Profiles[0].Model, "small");
}

TEST(SettingsAIModels, FiveHundredModelsAndFiftyProfilesDrawThroughTheClippedLists) {
  // All fifty profiles share one name, so the select can tell them apart only by number.
  AIBench b({kOpenCode}, [](config::Settings& s) {
    for (int i = 0; i < 50; ++i)
      s.AI.Profiles.push_back({"p" + std::to_string(i), "Profile", "/bin/opencode", {"acp"}, "", {}});
  });
  model::AgentProbe many = scriptedProbe();
  many.Models.clear();
  for (int i = 0; i < 500; ++i) many.Models.push_back({"model", "m" + std::to_string(i), "Model " + std::to_string(i), ""});
  // The current model lies in the middle of the list, so choosing it does not depend on its entry
  // being near the top.
  many.Current = "m250";
  b.ai->probe = many;
  b.frames();
  ASSERT_TRUE(b.finish("ai.detect"));
  ASSERT_TRUE(b.finish("ai.probe"));
  EXPECT_EQ(b.stored().Model, "m250");
  ASSERT_TRUE(b.click(locales::SettingsAIModel()));
  int entries = 0;
  // Searching backwards from position 0 makes this a prefix test. Open entries are labelled with
  // the select's name and a dot, which keeps the select itself and other controls out of the
  // count.
  for (const ProbeItem& p : b.app->probe) entries += p.Label.rfind(locales::SettingsAIModel() + " · ", 0) == 0;
  EXPECT_GT(entries, 0);
  EXPECT_LT(entries, 100) << "only the entries on screen are drawn";
  ASSERT_TRUE(b.click(locales::SettingsAIModel() + " · Model 3"));
  EXPECT_EQ(b.stored().Model, "m3");
  b.pick(locales::SettingsAIProfile(), "Profile · 3");
  // Numbering starts at the second profile and the IDs at zero, so "Profile · 3" is the third
  // profile, "p2".
  EXPECT_EQ(b.stored().ActiveProfile, "p2");
}

}  // namespace
}  // namespace fq::views
