// The AI tab's rules, free of any window: matching detected agents, labels,
// sign-in commands and links, variable names, the profile and model choices.
#include "views/settings/settings_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "base/text.h"
#include "config/envname.h"
#include "locales/catalog_gen.h"

namespace fq::views {

// Splits at runs of whitespace and yields no empty words: "run  --fast" gives "run" and "--fast".
// Quotes and backslashes have no special meaning and stay in the word.
std::vector<std::string> splitArgs(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f') {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has an unspecified value, so it is emptied explicitly before the next
      // word.
      cur.clear();
      continue;
    }
    cur += ch;
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string joinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    out += args[i];
  }
  return out;
}

// Both sides are compared as text: the candidate's arguments are joined with single spaces, and
// the typed ones are only trimmed at the ends.
bool agentMatches(const model::AgentCandidate& c, const std::string& command, const std::string& args) {
  return c.Command == base::TrimSpaceCopy(command) && joinArgs(c.Args) == base::TrimSpaceCopy(args);
}

std::string agentCommandLabel(const std::string& command, const std::vector<std::string>& args) {
  const std::string cmd = base::TrimSpaceCopy(command);
  const size_t slash = cmd.find_last_of('/');
  std::string last = slash == std::string::npos ? cmd : cmd.substr(slash + 1);
  // A path ending in a slash, or in "/.", leaves no usable last part, so the whole command is
  // shown. Otherwise "/usr/bin/tool" with "--x" reads "tool --x".
  if (last.empty() || last == ".") last = cmd;
  if (args.empty()) return last;
  return last + " " + joinArgs(args);
}

agentLine agentCardLine(bool matched, bool probing, const std::string& probeErr, const model::AgentProbe& probe,
                        const std::string& candidateName) {
  // The order sets the priority: a running probe hides an earlier error, and an error hides a
  // sign-in request. An empty line means there is nothing to say.
  if (!matched) return {};
  if (probing) return {locales::SettingsAITesting(), "muted"};
  if (!probeErr.empty()) return {locales::SettingsAIProbeFailed(), "danger"};
  if (probe.NeedsAuth) return {locales::SettingsAINeedsSignIn(), "danger"};
  if (probe.Name.empty()) return {};
  // Prefers the version, then the name, then the candidate's name, which is reached when the
  // probe's name is only blanks.
  std::string who = base::TrimSpaceCopy(probe.Version);
  if (who.empty()) who = base::TrimSpaceCopy(probe.Name);
  if (who.empty()) who = candidateName;
  // The catalogue keeps this one as a printf pattern.
  std::string text = locales::SettingsAIConnected();
  // The text is inserted by replacement and not by a printf call, so a percent sign in it stays
  // plain text. A pattern without "%s" gets it appended.
  if (const size_t at = text.find("%s"); at != std::string::npos)
    text.replace(at, 2, who);
  else
    text += " " + who;
  return {text, "success"};
}

namespace {

bool shellSafe(char ch) {
  // Spelled out as ASCII ranges so the result does not depend on the locale; other bytes, UTF-8
  // ones included, make shellQuote add quotes.
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return true;
  switch (ch) {
    case '.':
    case '_':
    case '/':
    case '=':
    case ':':
    case '@':
    case '%':
    case '+':
    case '-':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string shellQuote(const std::string& word) {
  // The empty word is excluded because all_of is true for it; it must come out as '' to remain an
  // argument.
  if (!word.empty() && std::all_of(word.begin(), word.end(), shellSafe)) return word;
  // Nothing can be escaped inside single quotes, so an inner one closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char ch : word) {
    if (ch == '\'')
      out += "'\\''";
    else
      out += ch;
  }
  out += '\'';
  return out;
}

std::string authCommand(const std::string& command, const model::AgentAuthMethod& method) {
  std::string out = shellQuote(base::TrimSpaceCopy(command));
  // Each argument is quoted by itself, so one with spaces stays a single word in the shell.
  for (const std::string& a : method.Args) out += " " + shellQuote(a);
  return out;
}

bool webSignInLink(const std::string& link) {
  // rfind from position 0 can match only at the start, making this a prefix test. It is
  // case-sensitive, and other schemes are refused.
  return link.rfind("https://", 0) == 0 || link.rfind("http://", 0) == 0;
}

std::string authMethodDetail(const model::AgentAuthMethod& method) {
  std::string d = base::TrimSpaceCopy(method.Description);
  // A description wins; the list of variables stands in only for the "env_var" type, and only when
  // it names some.
  if (!d.empty() || method.Type != "env_var" || method.Env.empty()) return d;
  std::string vars;
  for (size_t i = 0; i < method.Env.size(); ++i) vars += (i ? ", " : "") + method.Env[i];
  return locales::SettingsAIAuthEnvHint(vars);
}

std::vector<std::string> splitEnvKeys(const std::string& text) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::string cur;
  auto take = [&] {
    std::string name = base::TrimSpaceCopy(cur);
    cur.clear();
    // Keeps the first of equal names in typed order: "A, B;A" gives A and B. Neighbouring
    // separators yield empty tokens, dropped here.
    if (name.empty() || !seen.insert(name).second) return;
    out.push_back(std::move(name));
  };
  for (char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == ',' || ch == ';') {
      take();
      continue;
    }
    cur += ch;
  }
  // The last name has no separator after it and would be lost without this call.
  take();
  return out;
}

// Keeps only what config::EnvVarName accepts; envKeysNamesOnly tells whether anything was dropped.
std::vector<std::string> envKeyNames(const std::string& text) {
  std::vector<std::string> out = splitEnvKeys(text);
  std::erase_if(out, [](const std::string& k) { return !config::EnvVarName(k); });
  return out;
}

std::string envRefusalText(const std::vector<std::string>& names) {
  return names.empty() ? locales::SettingsAIProfileEnvValueRefusedNoName() : locales::SettingsAIProfileEnvValueRefused();
}

bool envKeysNamesOnly(const std::string& text) {
  const std::vector<std::string> all = splitEnvKeys(text);
  // True for an empty field as well, so clearing the names is not a refusal.
  return std::all_of(all.begin(), all.end(), [](const std::string& k) { return config::EnvVarName(k); });
}

Choices aiProfileChoices(const config::AISettings& ai) {
  Choices c;
  // One entry with an empty value stands for no profile, so callers may use front() without a
  // check.
  if (ai.Profiles.empty()) {
    c.labels.push_back(locales::SettingsAIProfileNone());
    c.values.emplace_back();
    return c;
  }
  std::map<std::string, int> seen;
  for (const config::AgentProfile& p : ai.Profiles) {
    std::string label = p.Name.empty() ? p.ID : p.Name;
    // Equal names are told apart by number: two called "Work" become "Work" and "Work · 2". The
    // select finds its profile by label, so labels need to differ.
    const int n = ++seen[label];
    if (n > 1) {
      char buf[32];
      std::snprintf(buf, sizeof buf, " · %d", n);
      label += buf;
    }
    c.labels.push_back(std::move(label));
    c.values.push_back(p.ID);
  }
  return c;
}

Choices modelChoices(const std::vector<model::AgentModel>& models) {
  Choices c;
  // The agent's default comes first, with an empty value. Labels and values grow together, so one
  // index serves both.
  c.labels.push_back(locales::SettingsAIModelDefault());
  c.values.emplace_back();
  auto labelOf = [](const model::AgentModel& m) {
    std::string l = base::TrimSpaceCopy(m.Name);
    return l.empty() ? m.Value : l;
  };
  std::map<std::string, int> uses;
  // Counted beforehand so that the first of several equal labels gets its value too: two "Fast"
  // models f1 and f2 become "Fast · f1" and "Fast · f2".
  for (const model::AgentModel& m : models) ++uses[labelOf(m)];
  for (const model::AgentModel& m : models) {
    std::string label = labelOf(m);
    if (uses[label] > 1 && !m.Value.empty() && label.find(m.Value) == std::string::npos) label += " · " + m.Value;
    c.labels.push_back(std::move(label));
    c.values.push_back(m.Value);
  }
  return c;
}

// Tries the form's model by value or name, then the probe's current one, then the first listed.
// The result is a value, even when the form held a name.
std::string probeModel(const model::AgentProbe& probe, const std::string& formModel) {
  if (probe.Models.empty()) return {};
  // An empty form model is the agent's default, which names no model.
  if (!formModel.empty())
    for (const model::AgentModel& m : probe.Models)
      if (m.Value == formModel || m.Name == formModel) return m.Value;
  for (const model::AgentModel& m : probe.Models)
    if (m.Value == probe.Current) return m.Value;
  return probe.Models.front().Value;
}

std::string aiSecretSignature(const std::string& profileID, const std::vector<std::string>& names) {
  std::string sig = profileID;
  // The zero byte keeps the parts apart, so "p" with "AB" differs from "pA" with "B". It also
  // means the signature is never empty, which is why clearing the stored one forces a new check.
  sig += '\0';
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) sig += '\0';
    sig += names[i];
  }
  return sig;
}

std::string newAIProfileID() {
  static std::atomic<int64_t> counter{0};
  // The counter separates IDs made within the same clock reading, and the time separates those of
  // different runs.
  const int64_t n = ++counter;
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return "profile-" + std::to_string(ns) + "-" + std::to_string(n);
}

}  // namespace fq::views
