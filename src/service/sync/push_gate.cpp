// Push approvals and the gate: the service's approval key, signed tokens bound
// to a repository, target and head, the user's confirmation of a report, and
// the check every push passes before it takes the write lock.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "service/core/git.h"
#include "service/sync/pushscan.h"
#include "service/sync/sync.h"

namespace fq::service {

namespace {

// Inclusive limit: a token issued at 1000 still verifies at 1900 and fails at 1901.
constexpr int64_t kApprovalLifetime = 900;  // seconds after issue
// With an issue time of 1000, verification starts to succeed at 940, which tolerates a clock that
// was set back a little.
constexpr int64_t kApprovalClockSkew = 60;  // seconds an issue time may lie ahead

// Encodes without padding. The extra byte in the buffer takes the NUL that EVP_EncodeBlock writes
// after the text. A 32-byte MAC becomes 44 characters, and dropping its one '=' leaves 43.
std::string base64URL(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  // These two substitutions give the URL alphabet; fromBase64URL undoes them, so the pair must
  // change together.
  for (char& ch : out) {
    if (ch == '+') ch = '-';
    if (ch == '/') ch = '_';
  }
  return out;
}

// Unpadded base64url only; anything else is no value.
std::optional<std::string> fromBase64URL(std::string_view s) {
  // A remainder of 1 cannot come from whole bytes, since one leftover character carries only 6
  // bits. Refusing empty input also refuses a token with nothing on one side of its dot.
  if (s.empty() || s.size() % 4 == 1) return std::nullopt;
  std::string std;
  std.reserve(s.size() + 3);
  for (char ch : s) {
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (plain) {
      std.push_back(ch);
    } else if (ch == '-') {
      std.push_back('+');
    } else if (ch == '_') {
      std.push_back('/');
    } else {
      // '+', '/' and '=' land here too, so the standard alphabet and padded text are refused.
      return std::nullopt;
    }
  }
  // EVP_DecodeBlock needs a multiple of four characters: 43 get one '=', 42 get two, 44 get none.
  const size_t pad = (4 - s.size() % 4) % 4;
  std.append(pad, '=');
  std::string out(std.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(std.data()), static_cast<int>(std.size()));
  // The decoder counts padding as zero bytes, so 44 characters with one '=' report 33 bytes, and
  // subtracting pad gives the real 32.
  if (n < 0 || static_cast<size_t>(n) < pad) return std::nullopt;
  out.resize(static_cast<size_t>(n) - pad);
  // The last character's unused low bits must be zero: otherwise several
  // spellings decode to one signature, and an altered token would still pass.
  if (base64URL(out) != s) return std::nullopt;
  return out;
}

// Returns the raw MAC bytes, 32 for SHA-256, not hex; callers encode them for the token.
std::string hmacSHA256(const std::array<uint8_t, 32>& key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac, &len);
  return std::string(reinterpret_cast<const char*>(mac), len);
}

// The keys and their number must match parsePayload, which wants exactly these six. A new target
// field has to be added in both places, or every minted token fails to parse.
nlohmann::ordered_json targetJSON(const model::PushTarget& t) {
  return nlohmann::ordered_json{{"Kind", t.Kind},     {"Remote", t.Remote},           {"Branch", t.Branch},
                                {"Tag", t.Tag},       {"SetUpstream", t.SetUpstream}, {"ForceWithLease", t.ForceWithLease}};
}

struct approvalPayload {
  std::string repo, head, digest, level;
  model::PushTarget target;
  int64_t issued = 0;
};

// The payload of a token, when it has exactly the expected shape.
std::optional<approvalPayload> parsePayload(std::string_view bytes) {
  // With exceptions turned off, malformed JSON comes back as a discarded value and the token is
  // merely refused.
  const nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object() || j.size() != 6) return std::nullopt;
  // Checks the type before reading, because get throws on a value of another type.
  auto str = [](const nlohmann::json& o, const char* k, std::string& out) {
    auto it = o.find(k);
    if (it == o.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  auto boolean = [](const nlohmann::json& o, const char* k, bool& out) {
    auto it = o.find(k);
    if (it == o.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  approvalPayload p;
  if (!str(j, "repo", p.repo) || !str(j, "head", p.head) || !str(j, "digest", p.digest) ||
      !str(j, "level", p.level)) {
    return std::nullopt;
  }
  auto issued = j.find("issued");
  if (issued == j.end() || !issued->is_number_integer()) return std::nullopt;
  // A larger unsigned value would turn negative in the conversion below and distort the age
  // computed from it.
  if (issued->is_number_unsigned() && issued->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  p.issued = issued->get<int64_t>();
  auto target = j.find("target");
  if (target == j.end() || !target->is_object() || target->size() != 6) return std::nullopt;
  model::PushTarget& t = p.target;
  if (!str(*target, "Kind", t.Kind) || !str(*target, "Remote", t.Remote) || !str(*target, "Branch", t.Branch) ||
      !str(*target, "Tag", t.Tag) || !boolean(*target, "SetUpstream", t.SetUpstream) ||
      !boolean(*target, "ForceWithLease", t.ForceWithLease)) {
    return std::nullopt;
  }
  return p;
}

int64_t unixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Shared by the checks in ConfirmPush that find the repository no longer matches the plan; the
// caller has to prepare a new one.
Err stale() { return apperr::New(apperr::Kind::PushPreflightRequired, kGateOp, "the push plan is stale; scan again"); }

}  // namespace

// Minting and verifying both read the time here, so an injected clock governs the issue time and
// the expiry check alike.
std::chrono::system_clock::time_point Git::pushNow() const {
  return deps_.clock ? deps_.clock() : std::chrono::system_clock::now();
}

// Makes the key on first use and keeps it in this object, so tokens minted by another instance do
// not verify here. The lock keeps two first callers from each making a key, which would void the
// token of one of them.
Result<std::array<uint8_t, 32>> Git::pushApprovalKey() {
  std::lock_guard lock(mu_);
  if (!pushKeyMade_) {
    const bool ok = deps_.random ? deps_.random(pushKey_.data(), pushKey_.size())
                                 : RAND_bytes(pushKey_.data(), static_cast<int>(pushKey_.size())) == 1;
    if (!ok) {
      // Wipes whatever the source wrote before failing. The flag stays false, so the next call
      // tries again.
      OPENSSL_cleanse(pushKey_.data(), pushKey_.size());
      return apperr::New(apperr::Kind::Internal, kGateOp, "the secure random source failed");
    }
    pushKeyMade_ = true;
  }
  return pushKey_;
}

// The token is the encoded payload, a dot, and the encoded MAC. The MAC covers the JSON bytes
// before encoding, and the verifier computes it over the decoded bytes.
Result<std::string> Git::mintPushApproval(const std::string& id, const std::string& head, const std::string& level,
                                          const model::PushTarget& target, const model::PushPreflight& report) {
  auto key = pushApprovalKey();
  if (!key.ok()) return key.error();
  const nlohmann::ordered_json payload{{"repo", id},
                                       {"target", targetJSON(target)},
                                       {"head", head},
                                       {"digest", pushReportDigest(report)},
                                       {"level", level},
                                       {"issued", unixSeconds(pushNow())}};
  const std::string bytes = payload.dump();
  return base64URL(bytes) + "." + base64URL(hmacSHA256(*key, bytes));
}

// False means the token does not hold; an error means only that the key could not be made. The MAC
// is checked before the JSON is parsed, so parsePayload sees only bytes signed with this key.
Result<bool> Git::verifyPushApproval(const std::string& token, const std::string& id, const std::string& head,
                                     const model::PushTarget& target) {
  auto key = pushApprovalKey();
  if (!key.ok()) return key.error();
  const size_t dot = token.find('.');
  // Exactly one dot is allowed; the base64url alphabet has none, so a second one cannot belong to
  // either half.
  if (dot == std::string::npos || token.find('.', dot + 1) != std::string::npos) return false;
  auto bytes = fromBase64URL(std::string_view(token).substr(0, dot));
  auto mac = fromBase64URL(std::string_view(token).substr(dot + 1));
  if (!bytes || !mac) return false;
  const std::string want = hmacSHA256(*key, *bytes);
  // CRYPTO_memcmp takes the same time wherever the bytes differ. It reads want.size() bytes from
  // both sides, so the lengths must be compared first.
  if (mac->size() != want.size() || CRYPTO_memcmp(mac->data(), want.data(), want.size()) != 0) return false;
  auto p = parsePayload(*bytes);
  if (!p) return false;
  // A valid signature is not enough: a token minted for one head or target does not open the gate
  // for another.
  if (p->repo != id || !(p->target == target) || p->head != head) return false;
  if (p->level != "clean" && p->level != "confirmed") return false;
  const int64_t now = unixSeconds(pushNow());
  return now - p->issued <= kApprovalLifetime && p->issued - now <= kApprovalClockSkew;
}

// Runs the scan again and judges the fresh result, using the plan only to detect change. A
// mismatch is reported before any demand for confirmation, so the user never confirms findings
// that have since changed.
Result<model::PushApproval> Sync::ConfirmPush(const ctx::Context& c, const model::PushPlan& plan,
                                             const model::PushConfirm& confirm) {
  const std::string id(base::TrimSpace(plan.RepoID));
  if (id.empty()) return apperr::New(apperr::Kind::PushPreflightRequired, kGateOp, "push plan has no repository");
  auto held = begin(plan.RepoID, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return apperr::New(apperr::Kind::GitNotRepo, kGateOp, "no git repository");
  auto fresh = git_->pushPreflightReport(c, st, plan.Target);
  if (!fresh.ok()) return fresh.error();
  if (!(fresh->target == plan.Target) || fresh->head != plan.Head) return stale();
  if (pushReportDigest(fresh->report) != pushReportDigest(plan.Report)) return stale();
  const model::PushPreflight& r = fresh->report;
  // Comes before the phrase check, so no typed confirmation gets past such a finding.
  if (!r.Overridable()) {
    return apperr::New(apperr::Kind::PushPreflightBlocked, kGateOp, "the report contains a non-overridable finding");
  }
  // Case and surrounding blanks are ignored: " PUSH " is accepted.
  if (r.Blocking > 0 && base::ToLowerASCII(base::TrimSpace(confirm.Phrase)) != "push") {
    return apperr::New(apperr::Kind::PushPreflightConfirm, kGateOp, "blocking findings need the typed confirmation");
  }
  // Independent of the phrase: a report with one blocking finding and two warnings needs both the
  // phrase and this flag.
  if (r.Warnings > 0 && !confirm.AcceptWarnings) {
    return apperr::New(apperr::Kind::PushPreflightConfirm, kGateOp, "warnings need explicit confirmation");
  }
  // Signs the fresh head and target. The two level strings are the only ones verifyPushApproval
  // accepts.
  auto token = git_->mintPushApproval(plan.RepoID, fresh->head, r.Clean() ? "clean" : "confirmed", fresh->target, r);
  if (!token.ok()) return token.error();
  return model::PushApproval{*token};
}

// Opens in one of two ways: with a token that matches the target and commit as they resolve now,
// or, without a token, with a new scan that comes out clean.
Result<PushVerdict> Git::pushGate(const ctx::Context& c, repoState& st, const std::string& id,
                                  const std::string& token, const model::PushTarget& target) {
  auto resolved = preflightResolveTarget(c, st.runner, target);
  if (!resolved.ok()) return resolved.error();
  // A token of blanks only counts as none and leads to the scan.
  const std::string tok(base::TrimSpace(token));
  if (!tok.empty()) {
    auto valid = verifyPushApproval(tok, id, resolved->Commit, resolved->Target);
    if (!valid.ok()) return valid.error();
    // A bad token ends the push here; it does not fall back to the scan, even if that would be
    // clean.
    if (!*valid) return apperr::New(apperr::Kind::PushPreflightRequired, kGateOp, "the push approval is invalid or stale");
    return resolved;
  }
  auto scan = pushPreflightReport(c, st, target);
  if (!scan.ok()) return scan.error();
  if (!scan->report.Clean()) return apperr::New(apperr::Kind::PushPreflightRequired, kGateOp, "the push has unreviewed findings");
  // What was scanned is what may go; a tip that moved after the resolution is
  // caught again under the write lock.
  return PushVerdict{scan->target, scan->head};
}

}  // namespace fq::service
