// The shared regular expressions of the service package, compiled once at start.
#pragma once

#include <re2/re2.h>

namespace fq::service {

// All are RE2 (linear time, leftmost-first) and safe to use from many tasks at once.
struct TextPatterns {
  re2::RE2 suggestionFence;   // group 1 block id, group 2 "begin"/"end"
  re2::RE2 hunkHeader;        // group 1 first line of the hunk in the new file
  re2::RE2 privateKey;        // armoured private-key opening marker
  re2::RE2 cloudAccessKey;    // cloud access-key id
  re2::RE2 codeHostToken;     // personal access token of a code host
  re2::RE2 chatToken;         // chat-service token, bounded by \b
  // The same token as a whole word: neither neighbour is a word character, so
  // a token ending in "-" and followed by "_" is not one. RE2 has no
  // look-around; the neighbours are part of the match.
  re2::RE2 chatTokenWord;
  re2::RE2 assignedSecret;    // group 1 the assigned value
  re2::RE2 fileLineRef;       // group 1 path, 2 line, 3 optional end line
  re2::RE2 gpgValidSig;       // group 1 key fingerprint
  re2::RE2 gpgGoodSig;        // group 1 signer
  re2::RE2 gpgBadSig;         // group 1 signer
  re2::RE2 sshSigner;         // group 1 principal
  re2::RE2 sshFingerprint;    // group 1 "SHA256:..." fingerprint

  TextPatterns();
};

// The one compiled set.
const TextPatterns& Patterns();

}  // namespace fq::service
