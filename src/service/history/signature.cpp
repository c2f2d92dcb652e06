// Commit signatures: git's verdict on one commit read with the verification
// report, and the signing settings with their key checks.
#include <re2/re2.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "base/os.h"
#include "base/text.h"
#include "git/config.h"
#include "git/revisions.h"
#include "git/signatures.h"
#include "files/files.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"
#include "service/core/revs.h"

namespace fq::service {

namespace {

// A limit in bytes that still allows its own value: a key of 1024 bytes passes and one of 1025 is
// refused.
constexpr size_t kSigningKeyBytes = 1024;

// Each pattern has exactly one capture group, the one capture() reads. The (?m) patterns anchor to
// a line of the multi-line report, so a status record counts only at the start of its line; the
// (?i) ones may match in the middle of a line.
struct signaturePatterns {
  re2::RE2 goodSig{R"((?m)^\[GNUPG:\] GOODSIG \S+ (.+)$)"};
  re2::RE2 signatureFor{R"((?i)signature for (\S+) with [A-Za-z0-9]+ key)"};
  re2::RE2 badSig{R"((?m)^\[GNUPG:\] BADSIG \S+ (.+)$)"};
  re2::RE2 validSig{R"((?m)^\[GNUPG:\] VALIDSIG ([0-9A-Fa-f]+))"};
  re2::RE2 sshKey{R"((?i)with [A-Za-z0-9]+ key (SHA256:[A-Za-z0-9+/=]+))"};
};

// The static local compiles the patterns once, on first use, and C++ makes that initialisation
// safe across threads. Matching leaves an RE2 unchanged, so callers can share the one object.
const signaturePatterns& signatureRegexes() {
  static const signaturePatterns p;
  return p;
}

// No match gives an empty string, which lets ParseCommitSignature try one pattern after another
// until a field is filled.
std::string capture(std::string_view text, const re2::RE2& re) {
  std::string out;
  if (!re2::RE2::PartialMatch(text, re, &out)) return {};
  return base::TrimSpaceCopy(out);
}

// Reduces the input to one of eight upper-case letters: " g " becomes "G", while an empty string,
// "GG" or an unlisted letter becomes "E". Later comparisons rely on this and test single letters
// only.
std::string normalizeSignatureStatus(std::string_view status) {
  std::string s = base::TrimSpaceCopy(status);
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (s.size() == 1 && std::string_view("BEGNRUXY").find(s[0]) != std::string_view::npos) return s;
  return "E";
}

// SSH is tested first, by fingerprint or by wording, so a report that also holds "[GNUPG:]" still
// counts as SSH once one of those marks is present. With no mark at all the format stays empty.
std::string signatureFormat(std::string_view raw, std::string_view fingerprint) {
  const std::string lower = base::ToLowerASCII(raw);
  if (base::HasPrefix(fingerprint, "SHA256:") || containsAny(lower, {"\"git\" signature", "gpg.ssh", "sshsig"})) {
    return "ssh";
  }
  if (raw.find("[GNUPG:]") != std::string_view::npos || lower.find("gpg:") != std::string::npos) return "openpgp";
  return {};
}

// Walks the raw object line by line. Continuation lines of a signature header start with a space
// in git's format, so only the header line itself matches. When the last line has no newline, end
// is the size and start moves past it, which ends the loop.
bool commitObjectSigned(std::string_view object) {
  size_t start = 0;
  while (start < object.size()) {
    size_t end = object.find('\n', start);
    if (end == std::string_view::npos) end = object.size();
    std::string_view line = object.substr(start, end - start);
    if (base::HasPrefix(line, "gpgsig ") || base::HasPrefix(line, "gpgsig-sha256 ")) return true;
    start = end + 1;
  }
  return false;
}

bool signatureUnsupported(std::string_view text) {
  return containsAny(base::ToLowerASCII(text),
                     {"invalid value for 'gpg.format'", "invalid value for \"gpg.format\"", "unknown signing format",
                      "unsupported signing format", "is not a git command", "unknown option \"raw\"",
                      "unknown option `raw'", "unknown switch `raw'"});
}

// Keeps a commit argument from being read as an option or as several words. The explicit length 5
// is needed because the set ends in a NUL, which a plain literal would cut off.
bool badCommitArg(std::string_view commit) {
  return commit.empty() || looksLikeOption(commit) ||
         commit.find_first_of(std::string_view(" \t\n\r\0", 5)) != std::string_view::npos;
}

Err keyInvalid(std::string_view msg) { return apperr::New(apperr::Kind::GitSigningKeyInvalid, "git.signing.key", msg); }

// The key as it is stored: a reference to a key, never key material; for
// SSH an absolute path to a public key file outside the repository.
Result<std::string> validateSigningKey(const repoState& st, std::string_view format, const std::string& key) {
  // The length 3 keeps the NUL in the searched set. A PEM header means the key material itself was
  // pasted in, and that must not reach the configuration.
  if (key.size() > kSigningKeyBytes || key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos ||
      looksLikeOption(key) || key.find("-----BEGIN") != std::string::npos) {
    return keyInvalid("invalid signing key");
  }
  // For openpgp the text is a key reference and not a path, so it is returned unchanged; all the
  // checks below concern SSH key files.
  if (format != "ssh") return key;
  std::string path = key;
  // Only the caller's own home is expanded: with HOME=/home/u, "~/k.pub" becomes "/home/u/k.pub",
  // since substr(1) keeps the slash. A form such as "~other/k.pub" is not expanded and goes on as
  // a relative path.
  if (path == "~" || base::HasPrefix(path, "~/")) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      return apperr::New(apperr::Kind::GitSigningKeyMissing, "git.signing.key", "", NewError("home folder is not known"));
    }
    path = std::string(home) + path.substr(1);
  }
  std::error_code ec;
  // Git reads the stored path from wherever it runs; a relative one is made
  // absolute here against the repository, never the program's own folder.
  std::filesystem::path abs(path);
  if (abs.is_relative()) {
    if (st.repo.Root.empty()) return keyInvalid("signing key path must be absolute");
    abs = std::filesystem::path(st.repo.Root) / abs;
  }
  abs = std::filesystem::absolute(abs, ec);
  if (ec) return apperr::New(apperr::Kind::GitSigningKeyInvalid, "git.signing.key", "", NewError(ec.message()));
  // Folds "." and ".." by text alone, so "/r/../k.pub" is stored as "/k.pub".
  path = abs.lexically_normal().string();
  struct stat info {};
  // stat follows links, so a link to a regular file passes the file check below, while a dangling
  // link is reported as missing.
  if (::stat(path.c_str(), &info) != 0) {
    return apperr::New(apperr::Kind::GitSigningKeyMissing, "git.signing.key", "", base::NewPathError("stat", path, errno));
  }
  if (!S_ISREG(info.st_mode)) return keyInvalid("signing key is not a file");
  // Links resolved on both sides: a key reached through a link into the
  // repository would be published with it.
  auto resolvedKey = files::evalSymlinks(path);
  auto resolvedRoot = files::evalSymlinks(std::filesystem::absolute(st.repo.Root, ec).string());
  const std::string keyReal = resolvedKey.ok() ? *resolvedKey : path;
  const std::string rootReal = resolvedRoot.ok() ? *resolvedRoot : st.repo.Root;
  auto inside = files::pathInside(rootReal, keyReal);
  if (inside.ok() && *inside) {
    return apperr::New(apperr::Kind::GitSigningKeyOutside, "git.signing.key", "signing key is inside the repository");
  }
  return path;
}

}  // namespace

// Combines git's status letter with the wording of the verification report. The report can
// override the letter, and missing signer or fingerprint fields are filled from it. Status must be
// settled before Present and Valid, and Fingerprint before Format, as those are derived from them.
model::CommitSignature ParseCommitSignature(std::string_view rawStatus, std::string_view signer, std::string_view key,
                                            std::string_view fingerprint, std::string_view raw) {
  model::CommitSignature s;
  s.Status = normalizeSignatureStatus(rawStatus);
  s.Signer = base::TrimSpaceCopy(signer);
  s.Fingerprint = base::TrimSpaceCopy(fingerprint);
  s.Raw = std::string(raw);
  const std::string lower = base::ToLowerASCII(raw);
  auto has = [&](std::string_view exact) { return raw.find(exact) != std::string_view::npos; };
  // The branches run from the most specific finding to the least: revoked and expired come before
  // good, because a report on such a key can also contain a good-signature line.
  if (has("REVKEYSIG") || lower.find("revoked") != std::string::npos) {
    s.Status = "R";
  } else if (has("EXPKEYSIG")) {
    s.Status = "Y";
  } else if (has("EXPSIG")) {
    s.Status = "X";
  } else if (lower.find("expired") != std::string::npos) {
    // Plain "expired" does not tell an expired signature from an expired key, so an "X" already
    // given by git is kept and anything else becomes "Y".
    if (s.Status != "X") s.Status = "Y";
  } else if (containsAny(lower, {"could not verify signature", "bad signature", "[gnupg:] badsig",
                                 "signature verification failed"})) {
    s.Status = "B";
  } else if (containsAny(lower, {"good \"git\" signature", "good signature", "[gnupg:] goodsig"}) &&
             (s.Status == "E" || s.Status == "N") && lower.find("no principal matched") == std::string::npos) {
    // git prints an SSH key's good-signature line before it finds that no
    // allowed signer holds the key: that text never makes a trusted verdict.
    s.Status = "G";
  }
  // Git saw no signature but the check still printed something, so the result is "U": present, but
  // not valid.
  if (s.Status == "N" && !base::IsBlank(raw)) s.Status = "U";
  const signaturePatterns& p = signatureRegexes();
  // The signer falls back from git's field to GOODSIG, then to the SSH wording, and last to
  // BADSIG, so a bad signature still shows the name it claims.
  if (s.Signer.empty()) s.Signer = capture(raw, p.goodSig);
  if (s.Signer.empty()) s.Signer = capture(raw, p.signatureFor);
  if (s.Fingerprint.empty()) s.Fingerprint = capture(raw, p.validSig);
  if (s.Fingerprint.empty()) s.Fingerprint = capture(raw, p.sshKey);
  // The key field serves as a fingerprint only in SSH's SHA256 form; a key ID in another form is
  // not copied.
  if (s.Fingerprint.empty() && base::HasPrefix(base::TrimSpace(key), "SHA256:")) {
    s.Fingerprint = base::TrimSpaceCopy(key);
  }
  if (s.Signer.empty()) s.Signer = capture(raw, p.badSig);
  s.Format = signatureFormat(raw, s.Fingerprint);
  s.Present = s.Status != "N";
  s.Valid = s.Status == "G";
  return s;
}

// Resolves the commit, looks in its object for a signature header, and only then has git verify
// it. A bad signature comes back as a result with its status; errors are kept for invalid
// arguments, failed reads, cancellation and unsupported signing.
Result<model::CommitSignature> RepoTools::CommitSignature(const ctx::Context& c, const std::string& id,
                                                    const std::string& rawCommit) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string commit = base::TrimSpaceCopy(rawCommit);
  if (badCommitArg(commit)) return apperr::New(apperr::Kind::Validation, "git.signature", "invalid commit");
  model::CommitSignature none;
  none.Status = "N";
  if (!st.hasGit()) return none;
  // The suffix peels an annotated tag to its commit and fails for objects that lead to none. All
  // later calls use the resolved name, so they agree even if a branch moves meanwhile.
  auto resolved = git::VerifyRevision(c, st.runner, commit + "^{commit}");
  if (!resolved.ok()) return classify(c, "git.signature", resolved.error());
  const std::string& full = *resolved;
  auto object = git::CommitObjectText(c, st.runner, full);
  if (!object.ok()) return classify(c, "git.signature", object.error());
  if (!commitObjectSigned(*object)) return none;

  // "E" stands when the fields cannot be read, and ParseCommitSignature may still raise it to "G"
  // from the report text.
  std::string parts[4] = {"E"};
  auto verdict = git::CommitSignatureFields(c, st.runner, full);
  if (verdict.ok()) {
    std::string_view rest = *verdict;
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
    // Fields come one to a line: status, signer, key, fingerprint. From "G\nname" the first two
    // are set, the break follows and the others stay empty. The fourth takes all that remains.
    for (int i = 0; i < 4; ++i) {
      const size_t nl = i == 3 ? std::string_view::npos : rest.find('\n');
      parts[i] = base::TrimSpaceCopy(rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  git::RunResult check = git::VerifyCommitSignature(c, st.runner, full);
  const std::string text = verificationText(check.Stdout, check.Stderr);
  // Must come before the text is parsed: a cancelled check may leave a partial report, which would
  // otherwise be read as a verdict.
  if (Err e = c.Error()) return classify(c, "git.signature", e);
  if (signatureUnsupported(text)) return apperr::New(apperr::Kind::GitSigningUnsupported, "git.signature", "", check.Err);
  return ParseCommitSignature(parts[0], parts[1], parts[2], parts[3], text);
}

Result<model::CommitSigning> RepoTools::SigningConfig(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // These defaults hold for a folder without git and for each setting that is not configured.
  model::CommitSigning out{"openpgp", "", false};
  if (!st.hasGit()) return out;
  std::string value;
  if (configValue(c, st, "gpg.format", &value) && !value.empty()) out.Format = base::ToLowerASCII(value);
  (void)configValue(c, st, "user.signingkey", &out.Key);
  if (configValue(c, st, "commit.gpgsign", &value)) out.Sign = configBool(value);
  return out;
}

// Everything is validated before the write lock is taken, so rejected settings change nothing. The
// global flag chooses which configuration receives the values.
Err RepoTools::SetSigningConfig(const ctx::Context& c, const std::string& id, const model::CommitSigning& signing,
                          bool global) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return apperr::New(apperr::Kind::GitNotRepo, "git.signing", "repository is not open");
  const std::string format = base::ToLowerASCII(base::TrimSpace(signing.Format));
  if (format != "openpgp" && format != "ssh") {
    return apperr::New(apperr::Kind::GitSigningFormat, "git.signing", "unsupported signing format");
  }
  std::string key = base::TrimSpaceCopy(signing.Key);
  // The key may be empty only when signing is being switched off; a key given along with that is
  // still checked, as it will be stored.
  if (signing.Sign || !key.empty()) {
    if (key.empty()) return apperr::New(apperr::Kind::GitSigningKeyInvalid, "git.signing", "signing key is required");
    auto checked = validateSigningKey(st, format, key);
    if (!checked.ok()) return checked.error();
    key = *checked;
  }
  held->lockWrite();
  std::vector<std::pair<std::string, std::string>> writes = {{"gpg.format", format}};
  // An empty key leaves the stored one as it was.
  if (!key.empty()) writes.emplace_back("user.signingkey", key);
  // Written last, so signing is switched on only after its format and key are stored. The loop
  // stops at the first failure, and values written before it remain.
  writes.emplace_back("commit.gpgsign", signing.Sign ? "true" : "false");
  for (const auto& [name, value] : writes) {
    if (Err e = git::SetConfigValue(c, st.runner, global, name, value)) return classify(c, "git.signing", e);
  }
  logger_.Info("signing configured", {{"format", format}, {"sign", signing.Sign}, {"global", global}});
  return nullptr;
}

}  // namespace fq::service
