// The agent form filled from the settings' agent section without a window:
// what it shows for profiles and for the bare section, and which answers
// fetched for the form survive a new snapshot.
#include <gtest/gtest.h>

#include "views/window_settings.h"

namespace fq::views::window_settings_test {
namespace {

config::AgentProfile agentProfile(std::string id, std::string model) {
  config::AgentProfile p;
  p.ID = std::move(id);
  p.Name = "Agent " + p.ID;
  p.Command = "agent-" + p.ID;
  p.Args = {"--acp", "--quiet"};
  p.EnvKeys = {"API_KEY", "ORG"};
  p.Model = std::move(model);
  return p;
}

TEST(AgentForm, ShowsTheActiveProfileOrTheBareSection) {
  config::AISettings ai;
  ai.Model = "section-model";
  ai.CommitStyle = "";
  ai.Profiles = {agentProfile("a", "a-model"), agentProfile("b", "")};
  ai.ActiveProfile = "b";
  AgentForm f;
  f.Fill(ai);
  EXPECT_EQ(f.aiProfileID, "b");
  EXPECT_EQ(f.aiProfileName, "Agent b");
  EXPECT_EQ(f.aiCommand, "agent-b");
  EXPECT_EQ(f.aiArgs, "--acp --quiet");
  EXPECT_EQ(f.aiEnvKeys, "API_KEY, ORG");
  EXPECT_EQ(f.aiModel, "section-model") << "a profile without a model takes the section's";
  EXPECT_EQ(f.aiCommitStyle, "conventional");

  // Without profiles the section's own command shows, and what the last
  // profile left in the form goes.
  ai.Profiles.clear();
  ai.Command = "bare-agent";
  ai.Args = std::vector<std::string>{"-v"};
  ai.CommitStyle = "plain";
  f.Fill(ai);
  EXPECT_EQ(f.aiProfileID, "");
  EXPECT_EQ(f.aiProfileName, "");
  EXPECT_EQ(f.aiCommand, "bare-agent");
  EXPECT_EQ(f.aiArgs, "-v");
  EXPECT_EQ(f.aiEnvKeys, "");
  EXPECT_EQ(f.aiModel, "section-model");
  EXPECT_EQ(f.aiCommitStyle, "plain");
}

TEST(AgentForm, KeepsFetchedAnswersWhileTheirModelAndProfileStay) {
  // The model label belongs to a model, the stored-secret answer to a profile.
  struct tc {
    const char* name;
    std::string active, aModel, bModel;
    bool keepsLabel, keepsSecret;
  };
  const std::vector<tc> cases = {
      {"nothing changed", "a", "a-model", "b-model", true, true},
      {"the profile's model changed", "a", "a-model-2", "b-model", false, true},
      {"another profile with another model", "b", "a-model", "b-model", false, false},
      {"another profile with the same model", "b", "a-model", "a-model", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::AISettings ai;
    ai.Profiles = {agentProfile("a", "a-model"), agentProfile("b", c.bModel)};
    ai.ActiveProfile = "a";
    AgentForm f;
    f.Fill(ai);
    f.aiModelLabel = "A model";
    f.aiSecretStored = true;

    ai.ActiveProfile = c.active;
    ai.Profiles[0].Model = c.aModel;
    f.Fill(ai);
    EXPECT_EQ(f.aiModelLabel.empty(), !c.keepsLabel);
    EXPECT_EQ(f.aiSecretStored, c.keepsSecret);
  }
}

}  // namespace
}  // namespace fq::views::window_settings_test
