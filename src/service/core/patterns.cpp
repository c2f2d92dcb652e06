// The shared regular expressions of the service package, compiled once at start.
#include "service/core/patterns.h"

#include <cassert>

namespace fq::service {

namespace {

re2::RE2::Options quiet() {
  re2::RE2::Options o;
  o.set_log_errors(false);
  return o;
}

}  // namespace

TextPatterns::TextPatterns()
    : suggestionFence(
          R"re((?i)^<{2,}\s*fernquill[- ]suggestion\s+["']?([A-Za-z0-9_-]{1,64})["']?\s+(begin|end)\s*>{2,}$)re",
          quiet()),
      hunkHeader(R"re(^@@ -\d+(?:,\d+)? \+(\d+)(?:,\d+)? @@)re", quiet()),
      privateKey(R"re(-----BEGIN [A-Z0-9 ]*PRIVATE KEY( BLOCK)?-----)re", quiet()),
      cloudAccessKey(R"re(\b(?:AKIA|AGPA|AIDA|AROA|AIPA|ANPA|ANVA|ASIA)[A-Z0-9]{16}\b)re", quiet()),
      codeHostToken(R"re(\b(?:gh[pousr]_[A-Za-z0-9]{36}|github_pat_\w{22,255})\b)re", quiet()),
      // Type letters: bot, user, app, legacy workspace, session and refresh tokens.
      chatToken(R"re(\bxox[bpaosr]-[A-Za-z0-9-]{10,}\b)re", quiet()),
      chatTokenWord(R"re((?:^|[^A-Za-z0-9_])xox[bpaosr]-[A-Za-z0-9-]{10,}(?:[^A-Za-z0-9_-]|$))re", quiet()),
      assignedSecret(
          R"re((?i)(?:api[_-]?key|secret|passwd|password|access[_-]?key|client[_-]?secret|auth[_-]?token)\s*[:=]\s*["']?([A-Za-z0-9+/=_\-]{20,})["']?)re",
          quiet()),
      fileLineRef(R"re(([A-Za-z0-9_.][A-Za-z0-9_.\-/]*\.[A-Za-z0-9_]+):(\d+)(?:-(\d+))?)re", quiet()),
      gpgValidSig(R"re((?m)^\[GNUPG:\] VALIDSIG ([0-9A-Fa-f]+))re", quiet()),
      gpgGoodSig(R"re((?m)^\[GNUPG:\] GOODSIG \S+ (.+)$)re", quiet()),
      gpgBadSig(R"re((?m)^\[GNUPG:\] BADSIG \S+ (.+)$)re", quiet()),
      sshSigner(R"re((?i)signature for (\S+) with [A-Za-z0-9]+ key)re", quiet()),
      sshFingerprint(R"re((?i)with [A-Za-z0-9]+ key (SHA256:[A-Za-z0-9+/=]+))re", quiet()) {
  for (const re2::RE2* p : {&suggestionFence, &hunkHeader, &privateKey, &cloudAccessKey, &codeHostToken,
                            &chatToken, &chatTokenWord, &assignedSecret, &fileLineRef, &gpgValidSig, &gpgGoodSig, &gpgBadSig,
                            &sshSigner, &sshFingerprint}) {
    assert(p->ok() && "a shared pattern does not compile");
    (void)p;
  }
}

const TextPatterns& Patterns() {
  static const TextPatterns patterns;
  return patterns;
}

namespace {
// Compile at start rather than on the first scan, so no user waits for it.
[[maybe_unused]] const TextPatterns& kCompiledAtStart = Patterns();
}  // namespace

}  // namespace fq::service
