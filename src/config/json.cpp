// Reading and writing "settings.json" with the exact byte form earlier writers produced.
//
// The reader is our own rather than a library's: the file's rules (numbers
// checked against the field's type from their text, invalid UTF-8 turned into
// U+FFFD instead of refused, member names folded for matching, null meaning
// "leave it") need the raw tokens, which general-purpose readers do not keep.
#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "base/jsonread.h"
#include "base/text.h"
#include "config/settings.h"

namespace fq::config {

namespace {

using base::Decoder;
using base::JValue;

// Each handler binds one JSON member to one field of `p`. The names must stay the same as those in
// writeProfile, or a profile would be written and not read back. Nothing is trimmed or made unique
// here; that is left to normalizeAgentProfiles.
void decodeProfile(Decoder& d, const JValue& v, AgentProfile& p) {
  d.record(v, "AgentProfile", "config.AgentProfile",
           {
               {"id", [&](const JValue& m) { d.text(m, p.ID); }},
               {"name", [&](const JValue& m) { d.text(m, p.Name); }},
               {"command", [&](const JValue& m) { d.text(m, p.Command); }},
               {"args", [&](const JValue& m) { d.textList(m, p.Args); }},
               {"model", [&](const JValue& m) { d.text(m, p.Model); }},
               {"envKeys", [&](const JValue& m) { d.textList(m, p.EnvKeys); }},
           });
}

// Mirrors Encode: the nesting and the member names here have to match the ones written there, so a
// new setting needs an entry in both. The handlers assign straight into `s`, which means that the
// record passed in supplies the value of a member the file does not have. The short references
// exist to keep the handlers on one line and are captured by reference.
void decodeSettings(Decoder& d, const JValue& root, Settings& s) {
  auto& lg = s.Logging;
  auto& up = s.Updates;
  auto& ge = s.General;
  auto& g = s.Git;
  auto& ai = s.AI;
  auto& mcp = s.MCP;
  d.record(root, "Settings", "config.Settings",
           {
               {"version", [&](const JValue& m) { d.integer(m, s.Version); }},
               {"language", [&](const JValue& m) { d.text(m, s.Language); }},
               {"theme", [&](const JValue& m) { d.text(m, s.Theme); }},
               {"accent", [&](const JValue& m) { d.text(m, s.Accent); }},
               {"density", [&](const JValue& m) { d.text(m, s.Density); }},
               {"motion", [&](const JValue& m) { d.text(m, s.Motion); }},
               {"logging",
                [&](const JValue& m) {
                  // The values are stored as read, with no limits of their own. A "maxSizeMB" of
                  // 500 stays 500 here and becomes 100 only when Settings::Validate runs.
                  d.record(m, "LoggingSettings", "config.LoggingSettings",
                           {
                               {"level", [&](const JValue& x) { d.text(x, lg.Level); }},
                               {"maxSizeMB", [&](const JValue& x) { d.integer(x, lg.MaxSizeMB); }},
                               {"maxFiles", [&](const JValue& x) { d.integer(x, lg.MaxFiles); }},
                               {"exportPath", [&](const JValue& x) { d.text(x, lg.ExportPath); }},
                           });
                }},
               {"updates",
                [&](const JValue& m) {
                  d.record(m, "UpdateSettings", "config.UpdateSettings",
                           {
                               {"autoCheck", [&](const JValue& x) { d.boolean(x, up.AutoCheck); }},
                               {"autoDownload", [&](const JValue& x) { d.boolean(x, up.AutoDownload); }},
                           });
                }},
               {"general",
                [&](const JValue& m) {
                  d.record(m, "GeneralSettings", "config.GeneralSettings",
                           {
                               {"openAtLogin", [&](const JValue& x) { d.boolean(x, ge.OpenAtLogin); }},
                               {"globalShortcutEnabled",
                                [&](const JValue& x) { d.boolean(x, ge.GlobalShortcutEnabled); }},
                               {"globalShortcut", [&](const JValue& x) { d.text(x, ge.GlobalShortcut); }},
                               {"closeToTray", [&](const JValue& x) { d.boolean(x, ge.CloseToTray); }},
                               {"paletteRecent", [&](const JValue& x) { d.textList(x, ge.PaletteRecent); }},
                           });
                }},
               {"git",
                [&](const JValue& m) {
                  d.record(m, "GitSettings", "config.GitSettings",
                           {
                               {"binary", [&](const JValue& x) { d.text(x, g.Binary); }},
                               {"pullMode", [&](const JValue& x) { d.text(x, g.PullMode); }},
                               {"diffContext", [&](const JValue& x) { d.integer(x, g.DiffContext); }},
                               {"diffSplit", [&](const JValue& x) { d.boolean(x, g.DiffSplit); }},
                               {"diffWrap", [&](const JValue& x) { d.boolean(x, g.DiffWrap); }},
                               {"diffIgnoreWhitespace", [&](const JValue& x) { d.boolean(x, g.DiffIgnoreWhitespace); }},
                               {"stageAllByDefault", [&](const JValue& x) { d.boolean(x, g.StageAllByDefault); }},
                               {"autoFetchMinutes", [&](const JValue& x) { d.integer(x, g.AutoFetchMinutes); }},
                               {"changesSortMode", [&](const JValue& x) { d.integer(x, g.ChangesSortMode); }},
                               {"changesTreeMode", [&](const JValue& x) { d.boolean(x, g.ChangesTreeMode); }},
                               {"filesSearchMode", [&](const JValue& x) { d.integer(x, g.FilesSearchMode); }},
                               {"historyAll", [&](const JValue& x) { d.boolean(x, g.HistoryAll); }},
                               {"writeCommitGraph", [&](const JValue& x) { d.boolean(x, g.WriteCommitGraph); }},
                               {"showUntracked", [&](const JValue& x) { d.boolean(x, g.ShowUntracked); }},
                               {"queueWidth", [&](const JValue& x) { d.float32(x, g.QueueWidth); }},
                               {"externalEditor", [&](const JValue& x) { d.text(x, g.ExternalEditor); }},
                               {"repoRailCollapsed", [&](const JValue& x) { d.boolean(x, g.RepoRailCollapsed); }},
                               {"repoTabsCollapsed", [&](const JValue& x) { d.boolean(x, g.RepoTabsCollapsed); }},
                               {"repoTabsHeight", [&](const JValue& x) { d.float32(x, g.RepoTabsHeight); }},
                               {"commitSign", [&](const JValue& x) { d.boolean(x, g.CommitSign); }},
                               {"signingKey", [&](const JValue& x) { d.text(x, g.SigningKey); }},
                               {"signingFormat", [&](const JValue& x) { d.text(x, g.SigningFormat); }},
                               {"openRepos", [&](const JValue& x) { d.textList(x, g.OpenRepos); }},
                               {"pushLargeFileMB", [&](const JValue& x) { d.integer(x, g.PushLargeFileMB); }},
                               {"forgeProviders", [&](const JValue& x) { d.textMap(x, g.ForgeProviders); }},
                           });
                }},
               {"ai",
                [&](const JValue& m) {
                  // "args" goes through the optional form of the list reader because AI.Args can
                  // be unset, which Encode writes as null, as distinct from an empty list, written
                  // as [].
                  d.record(m, "AISettings", "config.AISettings",
                           {
                               {"enabled", [&](const JValue& x) { d.boolean(x, ai.Enabled); }},
                               {"command", [&](const JValue& x) { d.text(x, ai.Command); }},
                               {"args", [&](const JValue& x) { d.optionalTextList(x, ai.Args); }},
                               {"model", [&](const JValue& x) { d.text(x, ai.Model); }},
                               {"profiles",
                                [&](const JValue& x) {
                                  // The list reader supplies the element `p` to fill for each
                                  // array entry `e`, and decodeProfile does the rest, so all
                                  // errors land in the same decoder `d`.
                                  d.recordList(x, ai.Profiles, "[]config.AgentProfile",
                                               [&](const JValue& e, AgentProfile& p) { decodeProfile(d, e, p); });
                                }},
                               {"activeProfile", [&](const JValue& x) { d.text(x, ai.ActiveProfile); }},
                               {"commitStyle", [&](const JValue& x) { d.text(x, ai.CommitStyle); }},
                           });
                }},
               {"mcp",
                [&](const JValue& m) {
                  d.record(m, "MCPSettings", "config.MCPSettings",
                           {
                               {"enabled", [&](const JValue& x) { d.boolean(x, mcp.Enabled); }},
                               {"port", [&](const JValue& x) { d.integer(x, mcp.Port); }},
                           });
                }},
               {"onboardingDone", [&](const JValue& m) { d.boolean(m, s.OnboardingDone); }},
           });
}

// [SECTION] Writer

void appendString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // The step is taken inside the loop, since a character may span several bytes: an ASCII byte
  // moves `i` by one before its switch, any other character by its decoded size at the bottom.
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        // `continue` inside the switch goes on with the outer loop, so a byte with a short escape
        // never reaches the general output below.
        case '"': case '\\': out.push_back('\\'); out.push_back(static_cast<char>(b)); continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
      }
      // Control characters and the three HTML-significant bytes are escaped
      // so the file can be pasted into markup safely.
      if (b < 0x20 || b == '<' || b == '>' || b == '&') {
        out += "\\u00";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
        continue;
      }
      out.push_back(static_cast<char>(b));
      continue;
    }
    base::Rune r = base::DecodeRune(s, i);
    if (r.size == 1) {
      out += "\\ufffd";
    } else if (r.cp == 0x2028 || r.cp == 0x2029) {
      out += r.cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, static_cast<size_t>(r.size)));
    }
    i += static_cast<size_t>(r.size);
  }
  out.push_back('"');
}

// Gives the shortest text that reads back as the same float, in plain notation for ordinary sizes
// and with an exponent for very small or very large ones. NaN and the infinities have no JSON form
// and come back as an error.
Result<std::string> formatFloat32(float f) {
  if (std::isnan(f)) return NewError("json: unsupported value: NaN");
  if (std::isinf(f)) return NewError(f > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
  float a = std::fabs(f);
  // Zero is excluded by hand: it is below 1e-6 and would otherwise be written as 0e+00 instead of
  // 0.
  bool exp = a != 0 && (a < 1e-6f || a >= 1e21f);
  char buf[64];
  // The float overload matters. 0.1f gives "0.1", whereas the same value widened to double would
  // give a long tail of digits. Plain notation is used only below 1e21, so at most 21 digits stand
  // before the point and the buffer is large enough.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, exp ? std::chars_format::scientific : std::chars_format::fixed);
  if (ec != std::errc()) return NewError("json: unsupported value");
  std::string s(buf, end);
  // Exponents are written without a leading zero (1e-7, not 1e-07).
  size_t n = s.size();
  // Only a two-digit negative exponent with a leading zero is touched: in "1e-07" the last four
  // characters are "e-07", and dropping the zero gives "1e-7". "1e-10" and "1e+21" stay as they
  // are.
  if (exp && n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  return s;
}

// Builds the indented text in one growing string. Every Object, at whatever depth, appends to the
// same `out`, so the order of calls is the order in the file, and a nested object has to be closed
// before its parent writes another member.
class Writer {
 public:
  std::string out;
  // Holds the first failure only. The text after it is incomplete, so it must be checked before
  // `out` is used.
  Err err;

  // One JSON object being written. The methods return *this so that members can be chained.
  // `depth` is the level of the object's own braces; its members stand one level deeper. With a
  // single member "a" of 1 at depth 0 the result is "{", a line with two spaces and "a": 1, then
  // "}".
  class Object {
   public:
    Object(Writer& w, int depth) : w_(w), depth_(depth) {}
    // With `omitEmpty` an empty value leaves no trace, not even the key. The test has to come
    // before open, which already writes the comma and the key. The other member methods follow the
    // same pattern.
    Object& Text(std::string_view key, std::string_view v, bool omitEmpty = false) {
      if (omitEmpty && v.empty()) return *this;
      open(key);
      appendString(w_.out, v);
      return *this;
    }
    Object& Int(std::string_view key, int64_t v, bool omitEmpty = false) {
      if (omitEmpty && v == 0) return *this;
      open(key);
      w_.out += std::to_string(v);
      return *this;
    }
    Object& Bool(std::string_view key, bool v, bool omitEmpty = false) {
      if (omitEmpty && !v) return *this;
      open(key);
      w_.out += v ? "true" : "false";
      return *this;
    }
    Object& Float(std::string_view key, float v, bool omitEmpty = false) {
      if (omitEmpty && v == 0) return *this;
      open(key);
      auto s = formatFloat32(v);
      if (!s.ok()) {
        // The key is already in `out` without a value, so the text is no longer valid JSON. The
        // error is kept here and Encode returns it in place of the text.
        if (!w_.err) w_.err = s.error();
        return *this;
      }
      w_.out += *s;
      return *this;
    }
    Object& List(std::string_view key, const std::vector<std::string>& v, bool omitEmpty = false) {
      if (omitEmpty && v.empty()) return *this;
      open(key);
      // The list belongs to a member, so its closing bracket lines up with the key, at depth_ + 1,
      // and its elements go one level deeper.
      w_.list(v, depth_ + 1);
      return *this;
    }
    Object& Map(std::string_view key, const std::map<std::string, std::string>& v, bool omitEmpty = false) {
      if (omitEmpty && v.empty()) return *this;
      open(key);
      // std::map iterates in key order, so equal maps give equal bytes. Entries are written even
      // when their value is empty.
      Object inner(w_, depth_ + 1);
      for (const auto& [k, x] : v) inner.Text(k, x);
      inner.Close();
      return *this;
    }
    Object& Null(std::string_view key) {
      open(key);
      w_.out += "null";
      return *this;
    }
    // Opens a member whose value the caller writes at depth()+1.
    Object Nested(std::string_view key) {
      open(key);
      return Object(w_, depth_ + 1);
    }
    // Writes only the separator and the key. The caller must append exactly one value to the
    // writer's `out` before the next member or Close.
    void Member(std::string_view key) { open(key); }
    int depth() const { return depth_; }
    void Close() {
      // The opening brace is written together with the first member, so an object without members
      // has no brace yet and gets both at once, on one line.
      if (first_) {
        w_.out += "{}";
        return;
      }
      w_.out.push_back('\n');
      w_.indent(depth_);
      w_.out.push_back('}');
    }

   private:
    void open(std::string_view key) {
      // The separator goes in front of a member rather than after it. That way no trailing comma
      // can arise when later members are omitted.
      w_.out += first_ ? "{\n" : ",\n";
      first_ = false;
      w_.indent(depth_ + 1);
      appendString(w_.out, key);
      w_.out += ": ";
    }
    Writer& w_;
    int depth_;
    // True until a member is written; decides between the opening brace and a comma, and lets
    // Close recognize an empty object.
    bool first_ = true;
  };

  void indent(int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

  // `depth` is the level of the line that holds the opening bracket. For a member of the root
  // object it is 1: elements are indented by 4 spaces and the closing bracket by 2.
  void list(const std::vector<std::string>& v, int depth) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (size_t i = 0; i < v.size(); ++i) {
      indent(depth + 1);
      appendString(out, v[i]);
      out += i + 1 < v.size() ? ",\n" : "\n";
    }
    indent(depth);
    out.push_back(']');
  }
};

// The caller has already indented the line, as the opening brace goes right at the end of `out`.
// `depth` must match that indentation for the closing brace to line up with it.
void writeProfile(Writer& w, const AgentProfile& p, int depth) {
  Writer::Object o(w, depth);
  o.Text("id", p.ID).Text("name", p.Name).Text("command", p.Command).List("args", p.Args);
  o.Text("model", p.Model, true).List("envKeys", p.EnvKeys, true);
  o.Close();
}

}  // namespace

// Writes the record as it stands, without repairing it. The order of the calls fixes the order of
// the members, and the `true` arguments mark those left out when empty, zero or false; changing
// either changes the bytes of existing files.
Result<std::string> Encode(const Settings& s) {
  Writer w;
  Writer::Object root(w, 0);
  root.Int("version", s.Version)
      .Text("language", s.Language, true)
      .Text("theme", s.Theme)
      .Text("accent", s.Accent)
      .Text("density", s.Density)
      .Text("motion", s.Motion);
  {
    auto o = root.Nested("logging");
    o.Text("level", s.Logging.Level)
        .Int("maxSizeMB", s.Logging.MaxSizeMB)
        .Int("maxFiles", s.Logging.MaxFiles)
        .Text("exportPath", s.Logging.ExportPath, true);
    o.Close();
  }
  {
    auto o = root.Nested("updates");
    o.Bool("autoCheck", s.Updates.AutoCheck).Bool("autoDownload", s.Updates.AutoDownload);
    o.Close();
  }
  {
    const auto& g = s.General;
    auto o = root.Nested("general");
    o.Bool("openAtLogin", g.OpenAtLogin)
        .Bool("globalShortcutEnabled", g.GlobalShortcutEnabled)
        .Text("globalShortcut", g.GlobalShortcut)
        .Bool("closeToTray", g.CloseToTray)
        .List("paletteRecent", g.PaletteRecent, true);
    o.Close();
  }
  {
    const auto& g = s.Git;
    auto o = root.Nested("git");
    o.Text("binary", g.Binary)
        .Text("pullMode", g.PullMode)
        .Int("diffContext", g.DiffContext)
        .Bool("diffSplit", g.DiffSplit)
        .Bool("diffWrap", g.DiffWrap)
        .Bool("diffIgnoreWhitespace", g.DiffIgnoreWhitespace)
        .Bool("stageAllByDefault", g.StageAllByDefault)
        .Int("autoFetchMinutes", g.AutoFetchMinutes)
        .Int("changesSortMode", g.ChangesSortMode)
        .Bool("changesTreeMode", g.ChangesTreeMode)
        .Int("filesSearchMode", g.FilesSearchMode)
        .Bool("historyAll", g.HistoryAll)
        .Bool("writeCommitGraph", g.WriteCommitGraph)
        .Bool("showUntracked", g.ShowUntracked)
        .Float("queueWidth", g.QueueWidth, true)
        .Text("externalEditor", g.ExternalEditor, true)
        .Bool("repoRailCollapsed", g.RepoRailCollapsed, true)
        .Bool("repoTabsCollapsed", g.RepoTabsCollapsed, true)
        .Float("repoTabsHeight", g.RepoTabsHeight, true)
        .Bool("commitSign", g.CommitSign, true)
        .Text("signingKey", g.SigningKey, true)
        .Text("signingFormat", g.SigningFormat, true)
        .List("openRepos", g.OpenRepos, true)
        .Int("pushLargeFileMB", g.PushLargeFileMB, true)
        .Map("forgeProviders", g.ForgeProviders, true);
    o.Close();
  }
  {
    const auto& ai = s.AI;
    auto o = root.Nested("ai");
    o.Bool("enabled", ai.Enabled).Text("command", ai.Command);
    // An unset list and an empty one are different states: the first is written as null, the
    // second as [].
    if (ai.Args) {
      o.List("args", *ai.Args);
    } else {
      o.Null("args");
    }
    o.Text("model", ai.Model);
    if (!ai.Profiles.empty()) {
      // Writer has no method for a list of objects, so the array is put together by hand. "ai" is
      // at depth 1, its key "profiles" is indented by 4 spaces, each profile's braces by 6 and the
      // closing bracket by 4 again. An empty list leaves the member out.
      o.Member("profiles");
      w.out += "[\n";
      for (size_t i = 0; i < ai.Profiles.size(); ++i) {
        w.indent(o.depth() + 2);
        writeProfile(w, ai.Profiles[i], o.depth() + 2);
        w.out += i + 1 < ai.Profiles.size() ? ",\n" : "\n";
      }
      w.indent(o.depth() + 1);
      w.out.push_back(']');
    }
    o.Text("activeProfile", ai.ActiveProfile, true).Text("commitStyle", ai.CommitStyle);
    o.Close();
  }
  {
    auto o = root.Nested("mcp");
    o.Bool("enabled", s.MCP.Enabled).Int("port", s.MCP.Port);
    o.Close();
  }
  root.Bool("onboardingDone", s.OnboardingDone);
  root.Close();
  // Checked only now because the chained calls cannot stop midway. A float that has no JSON form,
  // for example, makes the whole encoding fail rather than give broken text.
  if (w.err) return w.err;
  w.out.push_back('\n');
  // A member of a local object is not moved on return by itself, so without std::move the whole
  // text would be copied.
  return std::move(w.out);
}

// Fills `into` in place. Text that does not parse leaves it untouched, but an error in a single
// value is looked at only after the whole record has been gone through, so `into` may then hold a
// mix of old and new values. A caller that must keep its settings should decode into a copy.
Err Decode(std::string_view data, Settings& into) {
  JValue root;
  if (Err err = base::ParseJSON(data, root)) return err;
  Decoder d;
  decodeSettings(d, root, into);
  return d.first;
}

}  // namespace fq::config
