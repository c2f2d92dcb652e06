// Tests of the settings record: repair rules, palette list, and the file form.
#include "config/settings.h"

#include <gtest/gtest.h>

#include "config/envname.h"
#include "testing/testing.h"

namespace fq::config {
namespace {

const char kDefaultFile[] = R"({
  "version": 1,
  "theme": "system",
  "accent": "system",
  "density": "comfortable",
  "motion": "system",
  "logging": {
    "level": "info",
    "maxSizeMB": 10,
    "maxFiles": 5
  },
  "updates": {
    "autoCheck": true,
    "autoDownload": false
  },
  "general": {
    "openAtLogin": false,
    "globalShortcutEnabled": true,
    "globalShortcut": "CmdOrCtrl+Shift+O",
    "closeToTray": false
  },
  "git": {
    "binary": "",
    "pullMode": "merge",
    "diffContext": 3,
    "diffSplit": false,
    "diffWrap": false,
    "diffIgnoreWhitespace": false,
    "stageAllByDefault": false,
    "autoFetchMinutes": 0,
    "changesSortMode": 0,
    "changesTreeMode": false,
    "filesSearchMode": 0,
    "historyAll": false,
    "writeCommitGraph": true,
    "showUntracked": true,
    "queueWidth": 300,
    "repoTabsHeight": 112,
    "signingFormat": "openpgp",
    "pushLargeFileMB": 10
  },
  "ai": {
    "enabled": false,
    "command": "",
    "args": null,
    "model": "",
    "commitStyle": "conventional"
  },
  "mcp": {
    "enabled": false,
    "port": 47123
  },
  "onboardingDone": false
}
)";

std::string encode(const Settings& s) {
  auto r = Encode(s);
  EXPECT_TRUE(r.ok()) << r.error().Text();
  return r.ok() ? *r : std::string();
}

Settings decodeOK(std::string_view text) {
  Settings s = Defaults();
  Err err = Decode(text, s);
  EXPECT_FALSE(err) << err.Text();
  return s;
}

TEST(SettingsFile, DefaultsWriteTheKnownText) {
  EXPECT_EQ(encode(Defaults()), kDefaultFile);
  // A file with only the version reads as the complete defaults.
  Settings s = decodeOK(R"({"version":1})");
  EXPECT_EQ(s, Defaults());
  EXPECT_EQ(encode(s), kDefaultFile);
}

TEST(SettingsFile, FullRecordRoundTripsByteExact) {
  Settings s;
  s.Language = "zh-Hans";
  s.Theme = "dark";
  s.Logging.ExportPath = "/tmp/<x>&\"y\"";
  s.General.PaletteRecent = {"cmd.a", "cmd.b"};
  s.Git.QueueWidth = 300.5f;
  s.Git.RepoTabsHeight = 40.25f;
  s.Git.ExternalEditor = "system";
  s.Git.RepoRailCollapsed = true;
  s.Git.WriteCommitGraph = false;
  s.Git.CommitSign = true;
  s.Git.SigningKey = "ABC";
  s.Git.OpenRepos = {"r1"};
  s.Git.ForgeProviders = {{"z.example", "gitea"}, {"a.example", "github"}};
  s.AI.Args = std::vector<std::string>{};
  s.AI.Profiles = {AgentProfile{"p", "P", "agent", {}, "", {}},
                   AgentProfile{"q", "Q", "agent2", {"--x", "y"}, "m", {"KEY"}}};
  s.AI.ActiveProfile = "q";
  s.OnboardingDone = true;

  const std::string text = encode(s);
  Settings back = decodeOK(text);
  EXPECT_EQ(back, s);
  EXPECT_EQ(encode(back), text);

  EXPECT_NE(text.find(R"("exportPath": "/tmp/\u003cx\u003e\u0026\"y\"")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("queueWidth": 300.5,)"), std::string::npos);
  EXPECT_NE(text.find("    \"args\": [],\n"), std::string::npos) << "an empty list present is written as []";
  EXPECT_NE(text.find("    \"forgeProviders\": {\n      \"a.example\": \"github\",\n      \"z.example\": \"gitea\"\n    }"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    \"profiles\": [\n      {\n        \"id\": \"p\",\n        \"name\": \"P\",\n"
                      "        \"command\": \"agent\",\n        \"args\": []\n      },\n      {\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("        \"envKeys\": [\n          \"KEY\"\n        ]\n      }\n    ],\n"), std::string::npos) << text;
}

TEST(SettingsFile, TextAndNumberForms) {
  struct Case {
    std::string in;
    std::string want;  // JSON form of the language field
  } cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"tab\tnl\ncr\rbs\\q\"", R"("tab\tnl\ncr\rbs\\q\"")"},
      {"\b\f\x01\x1f\x7f", "\"\\b\\f\\u0001\\u001f\x7f\""},
      {"line\xe2\x80\xa8para\xe2\x80\xa9", R"("line\u2028para\u2029")"},
      {"bad\xff\xc3", R"("bad\ufffd\ufffd")"},
      {"\xe4\xb8\xad\xe6\x96\x87", "\"\xe4\xb8\xad\xe6\x96\x87\""},
  };
  for (const auto& c : cases) {
    Settings s;
    s.Language = c.in;
    EXPECT_NE(encode(s).find("\"language\": " + c.want + ",\n"), std::string::npos) << c.want;
  }

  struct FloatCase {
    float v;
    std::string want;  // empty: omitted
  } floats[] = {{300, "300"}, {0.1f, "0.1"}, {1e-7f, "1e-7"}, {1e21f, "1e+21"}, {-2.5f, "-2.5"}, {0, ""}};
  for (const auto& c : floats) {
    Settings s;
    s.Git.QueueWidth = c.v;
    std::string text = encode(s);
    if (c.want.empty()) {
      EXPECT_EQ(text.find("queueWidth"), std::string::npos);
    } else {
      EXPECT_NE(text.find("\"queueWidth\": " + c.want + ",\n"), std::string::npos) << c.want;
    }
  }

  Settings s;
  s.Git.PushLargeFileMB = 0;
  s.Git.SigningFormat = "";
  s.Git.RepoTabsHeight = 0;
  std::string text = encode(s);
  EXPECT_EQ(text.find("pushLargeFileMB"), std::string::npos);
  EXPECT_EQ(text.find("signingFormat"), std::string::npos);
  EXPECT_EQ(text.find("repoTabsHeight"), std::string::npos);

  s.Git.QueueWidth = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(Encode(s).ok());
}

TEST(SettingsFile, ReadingIsLenient) {
  Settings s = decodeOK(R"({
    "THEME": "dark",
    "Git": {"DIFFCONTEXT": 7, "queuewidth": 1e2, "binary": null},
    "unknown": {"deep": [1, -0.0e-0, 1E+2, {"x": null}, "\/\b\f\n\r\t\"\\\u00e9", true, false, []]},
    "logging": null,
    "general": {"globalShortcut": null, "paletteRecent": null},
    "ai": {"args": ["a", null]},
    "mcp": {"port": -0},
    "\u006Fnboardingdone": true
  })");
  EXPECT_EQ(s.Theme, "dark");
  EXPECT_EQ(s.Git.DiffContext, 7);
  EXPECT_EQ(s.Git.QueueWidth, 100.0f);
  EXPECT_EQ(s.Git.Binary, "");
  EXPECT_TRUE(s.Git.WriteCommitGraph) << "a file without the key leaves the commit-graph write on";
  EXPECT_EQ(s.Logging, Defaults().Logging);
  EXPECT_EQ(s.General.GlobalShortcut, "CmdOrCtrl+Shift+O");
  ASSERT_TRUE(s.AI.Args.has_value());
  EXPECT_EQ(*s.AI.Args, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(s.MCP.Port, 0);
  EXPECT_TRUE(s.OnboardingDone);

  // The Kelvin sign folds to "k", as member matching has always done.
  Settings k = decodeOK("{\"general\": {\"autoChec\xe2\x84\xaa\": false}, \"updates\": {\"autoChec\xe2\x84\xaa\": false}}");
  EXPECT_FALSE(k.Updates.AutoCheck);

  // Later duplicates win; invalid UTF-8 and lone surrogates become U+FFFD.
  Settings d = decodeOK("{\"theme\": \"light\", \"Theme\": \"dark\", \"language\": \"x\xff\\ud800y\\ud83d\\ude00\"}");
  EXPECT_EQ(d.Theme, "dark");
  EXPECT_EQ(d.Language, "x\xef\xbf\xbd\xef\xbf\xbdy\xf0\x9f\x98\x80");

  // A bare null changes nothing.
  EXPECT_EQ(decodeOK("null"), Defaults());
}

TEST(SettingsFile, BadFilesAreRefusedWithTheReadersText) {
  struct Case {
    std::string in;
    std::string err;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"not json", "invalid character 'o' in literal null (expecting 'u')"},
      {"{\"theme\": \"dark\"", "unexpected end of JSON input"},
      {"{\"theme\" \"dark\"}", "invalid character '\"' after object key"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"{\"a\": 01}", "invalid character '1' after object key:value pair"},
      {"[]", "json: cannot unmarshal array into Go value of type config.Settings"},
      {R"({"theme": 1})", "json: cannot unmarshal number into Go struct field Settings.theme of type string"},
      {R"({"version": "1"})", "json: cannot unmarshal string into Go struct field Settings.version of type int"},
      {R"({"version": 1.5})", "json: cannot unmarshal number 1.5 into Go struct field Settings.version of type int"},
      {R"({"git": {"diffContext": 1e2}})",
       "json: cannot unmarshal number 1e2 into Go struct field GitSettings.git.diffContext of type int"},
      {R"({"mcp": {"port": 9223372036854775808}})",
       "json: cannot unmarshal number 9223372036854775808 into Go struct field MCPSettings.mcp.port of type int"},
      {R"({"git": {"queueWidth": 1e39}})",
       "json: cannot unmarshal number 1e39 into Go struct field GitSettings.git.queueWidth of type float32"},
      {R"({"logging": []})",
       "json: cannot unmarshal array into Go struct field Settings.logging of type config.LoggingSettings"},
      {R"({"updates": {"autoCheck": "yes"}})",
       "json: cannot unmarshal string into Go struct field UpdateSettings.updates.autoCheck of type bool"},
      {R"({"git": {"openRepos": "r"}})",
       "json: cannot unmarshal string into Go struct field GitSettings.git.openRepos of type []string"},
      {R"({"git": {"forgeProviders": ["x"]}})",
       "json: cannot unmarshal array into Go struct field GitSettings.git.forgeProviders of type map[string]string"},
      {R"({"ai": {"profiles": [{"id": 3}]}})",
       "json: cannot unmarshal number into Go struct field AgentProfile.ai.profiles.id of type string"},
  };
  for (const auto& c : cases) {
    Settings s = Defaults();
    Err err = Decode(c.in, s);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Text(), c.err) << c.in;
  }
}

// Truncations and byte flips of a real file must give a clean error or a
// record, never a crash or a read past the input.
TEST(SettingsFile, DamagedInputNeverBreaksTheReader) {
  std::string good = kDefaultFile;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    Settings s = Defaults();
    (void)Decode(std::string_view(good).substr(0, cut), s);
  }
  for (int i = 0; i < 2000; ++i) {
    std::string bad = good;
    for (int flips = 0; flips < 3; ++flips) bad[next() % bad.size()] = static_cast<char>(next() >> 16);
    Settings s = Defaults();
    (void)Decode(bad, s);
  }
  std::string deep(20000, '[');
  Settings s = Defaults();
  EXPECT_EQ(Decode(deep, s).Text(), "exceeded max depth");
}

TEST(Validate, RepairsEveryValue) {
  Settings s;
  s.Version = -3;
  s.Theme = "Dark";
  s.Accent = "pink";
  s.Density = "tight";
  s.Motion = "on";
  s.Logging.Level = "trace";
  s.Logging.MaxSizeMB = 0;
  s.Logging.MaxFiles = 500;
  s.General.GlobalShortcut = " \t ";
  s.Git.PullMode = "squash";
  s.Git.DiffContext = -1;
  s.Git.QueueWidth = 100;
  s.Git.RepoTabsHeight = 1000;
  s.Git.AutoFetchMinutes = 999;
  s.Git.PushLargeFileMB = 0;
  s.Git.ChangesSortMode = 9;
  s.Git.FilesSearchMode = -2;
  s.Git.Binary = "  /usr/bin/git\n";
  s.Git.SigningKey = "\xc2\xa0KEY ";
  s.Git.SigningFormat = "  SSH ";
  s.AI.CommitStyle = "emoji";
  s.MCP.Port = 80;
  s.Language = " en ";
  EXPECT_OK(s.Validate());

  EXPECT_EQ(s.Version, 1);
  EXPECT_EQ(s.Theme, "system");
  EXPECT_EQ(s.Accent, "system");
  EXPECT_EQ(s.Density, "comfortable");
  EXPECT_EQ(s.Motion, "system");
  EXPECT_EQ(s.Logging.Level, "info");
  EXPECT_EQ(s.Logging.MaxSizeMB, 1);
  EXPECT_EQ(s.Logging.MaxFiles, 50);
  EXPECT_EQ(s.General.GlobalShortcut, "");
  EXPECT_FALSE(s.General.GlobalShortcutEnabled);
  EXPECT_EQ(s.Git.PullMode, "merge");
  EXPECT_EQ(s.Git.DiffContext, 0);
  EXPECT_EQ(s.Git.QueueWidth, 220);
  EXPECT_EQ(s.Git.RepoTabsHeight, 302);
  EXPECT_EQ(s.Git.AutoFetchMinutes, 240);
  EXPECT_EQ(s.Git.PushLargeFileMB, 1);
  EXPECT_EQ(s.Git.ChangesSortMode, 2);
  EXPECT_EQ(s.Git.FilesSearchMode, 0);
  EXPECT_EQ(s.Git.Binary, "/usr/bin/git");
  EXPECT_EQ(s.Git.SigningKey, "KEY");
  EXPECT_EQ(s.Git.SigningFormat, "ssh");
  EXPECT_EQ(s.AI.CommitStyle, "conventional");
  EXPECT_EQ(s.MCP.Port, 1024);
  EXPECT_EQ(s.Language, "en");

  Settings hi;
  hi.Logging.MaxSizeMB = 500;
  hi.MCP.Port = 70000;
  hi.Git.SigningFormat = "x509";
  EXPECT_OK(hi.Validate());
  EXPECT_EQ(hi.Logging.MaxSizeMB, 100);
  EXPECT_EQ(hi.MCP.Port, 65535);
  EXPECT_EQ(hi.Git.SigningFormat, "openpgp");

  Settings d = Defaults();
  EXPECT_OK(d.Validate());
  EXPECT_EQ(d, Defaults());
}

// A value pasted among the variable names is never kept: the file would
// hold the secret in plain text.
TEST(Validate, ProfileEnvironmentKeepsNamesOnly) {
  Settings s;
  s.AI.Profiles = {AgentProfile{"p", "P", "", {}, "",
                                {"ANTHROPIC_API_KEY=sk-ant-123", "OPENAI_API_KEY", "_X1", "sk-ant-456", "1ABC",
                                 "A=", "=B", "NAME value", "Ünï"}}};
  EXPECT_OK(s.Validate());
  EXPECT_EQ(s.AI.Profiles[0].EnvKeys, (std::vector<std::string>{"OPENAI_API_KEY", "_X1"}));
  for (std::string_view ok : {"A", "a_b", "_", "K9"}) EXPECT_TRUE(EnvVarName(ok)) << ok;
  for (std::string_view bad : {"", "9K", "K-9", "K=v", "K v"}) EXPECT_FALSE(EnvVarName(bad)) << bad;
}

TEST(Validate, ProfilesAndAgentSwitch) {
  Settings s;
  s.AI.Profiles = {AgentProfile{" ", "", " run ", {" a", "", "a", "b "}, " m ", {"K", " K"}},
                   AgentProfile{"a", "A", "", {}, "", {}}, AgentProfile{"a", "", "", {}, "", {}},
                   AgentProfile{" a ", "", "", {}, "", {}}};
  s.AI.ActiveProfile = "missing";
  EXPECT_OK(s.Validate());
  ASSERT_EQ(s.AI.Profiles.size(), 4u);
  EXPECT_EQ(s.AI.Profiles[0].ID, "profile-1");
  EXPECT_EQ(s.AI.Profiles[0].Name, "Profile 1");
  EXPECT_EQ(s.AI.Profiles[0].Command, "run");
  EXPECT_EQ(s.AI.Profiles[0].Model, "m");
  EXPECT_EQ(s.AI.Profiles[0].Args, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.AI.Profiles[0].EnvKeys, (std::vector<std::string>{"K"}));
  EXPECT_EQ(s.AI.Profiles[1].ID, "a");
  EXPECT_EQ(s.AI.Profiles[1].Name, "A");
  EXPECT_EQ(s.AI.Profiles[2].ID, "a-2");
  EXPECT_EQ(s.AI.Profiles[2].Name, "Profile 3");
  EXPECT_EQ(s.AI.Profiles[3].ID, "a-3");
  EXPECT_EQ(s.AI.ActiveProfile, "profile-1");

  struct Case {
    const char* name;
    std::string command;
    std::vector<AgentProfile> profiles;
    std::string active;
    bool wantEnabled;
  } cases[] = {
      {"no command, no profiles", "", {}, "", false},
      {"active profile with a blank command", "", {{"p", "P", "x", {}, "", {}}, {"q", "Q", "  ", {}, "", {}}}, "q", false},
      {"active profile with a command", "", {{"p", "P", "", {}, "", {}}, {"q", "Q", "agent", {}, "", {}}}, "q", true},
      {"own command", " agent ", {}, "", true},
  };
  for (const auto& c : cases) {
    Settings a;
    a.AI.Enabled = true;
    a.AI.Command = c.command;
    a.AI.Profiles = c.profiles;
    a.AI.ActiveProfile = c.active;
    EXPECT_OK(a.Validate());
    EXPECT_EQ(a.AI.Enabled, c.wantEnabled) << c.name;
  }

  Settings none;
  none.AI.ActiveProfile = "ghost";
  EXPECT_OK(none.Validate());
  EXPECT_EQ(none.AI.ActiveProfile, "");
  auto [agent, found] = none.AI.ActiveAgent();
  EXPECT_FALSE(found);
  EXPECT_EQ(agent, AgentProfile{});
}

TEST(Validate, ForgeProviders) {
  Settings s;
  s.Git.ForgeProviders = {
      {" Git.Example.COM. ", " GitLab "}, {"a/b", "github"},    {"a b", "github"},
      {"ok.example", "svn"},              {"", "github"},       {"tab\t.example", "gitea"},
      {"code.example", "BITBUCKET"},
  };
  EXPECT_OK(s.Validate());
  EXPECT_EQ(s.Git.ForgeProviders,
            (std::map<std::string, std::string>{{"git.example.com", "gitlab"}, {"code.example", "bitbucket"}}));
  Settings none;
  none.Git.ForgeProviders = {{"x/y", "github"}};
  EXPECT_OK(none.Validate());
  EXPECT_TRUE(none.Git.ForgeProviders.empty());
}

TEST(PaletteRecent, NormaliseAndRemember) {
  std::vector<std::string> ids;
  for (int i = 1; i <= 15; ++i) ids.push_back("c" + std::to_string(i));
  auto kept = NormalizePaletteRecent(ids);
  ASSERT_EQ(kept.size(), 12u);
  EXPECT_EQ(kept.front(), "c1");
  EXPECT_EQ(kept.back(), "c12");

  EXPECT_EQ(NormalizePaletteRecent({" a ", "", "a", "b"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(NormalizePaletteRecent({" ", ""}).empty());

  auto moved = RememberPaletteRecent(kept, " c5 ");
  ASSERT_EQ(moved.size(), 12u);
  EXPECT_EQ(moved[0], "c5");
  EXPECT_EQ(std::count(moved.begin(), moved.end(), "c5"), 1);
  EXPECT_EQ(moved[5], "c6");

  auto fresh = RememberPaletteRecent(kept, "new");
  EXPECT_EQ(fresh.size(), 12u);
  EXPECT_EQ(fresh[0], "new");
  EXPECT_EQ(fresh.back(), "c11");

  EXPECT_EQ(RememberPaletteRecent({"x", "x", " "}, "  "), (std::vector<std::string>{"x"}));
}

TEST(Versions, ReadableAndMigrate) {
  Settings s;
  s.Version = 2;
  Err err = s.ValidateReadable();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "settings version 2 is newer than 1");
  EXPECT_FALSE(Migrate(s));

  for (int64_t v : {0, -7}) {
    Settings old;
    old.Version = v;
    EXPECT_OK(old.ValidateReadable());
    EXPECT_TRUE(Migrate(old));
    EXPECT_EQ(old.Version, 1);
  }
}

}  // namespace
}  // namespace fq::config
