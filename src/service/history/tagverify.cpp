// Tag signature checks: whether a tag is signed, and what git's verification
// report says of the signature.
#include "base/text.h"
#include "git/signatures.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/history/historyarea.h"

namespace fq::service {

namespace {

constexpr size_t kVerifyOutputBytes = 32768;

}  // namespace

bool containsAny(std::string_view text, std::initializer_list<std::string_view> phrases) {
  for (std::string_view p : phrases) {
    if (text.find(p) != std::string_view::npos) return true;
  }
  return false;
}

std::string verificationText(std::string_view out, std::string_view err) {
  std::string text(out);
  text += '\n';
  text += err;
  text = base::TrimSpaceCopy(text);
  if (text.size() > kVerifyOutputBytes) {
    text.resize(kVerifyOutputBytes);
    text += "\n…";
  }
  return text;
}

model::TagVerification ParseTagVerification(std::string_view out, std::string_view err, bool gitOK) {
  model::TagVerification v;
  v.Signed = true;
  v.Status = "E";
  v.Output = verificationText(out, err);
  const std::string report = base::ToLowerASCII(err);
  // A failure phrase outweighs a good one: git prints the good-signature line
  // of an SSH key before it finds that no allowed signer holds that key.
  if (containsAny(report, {"no principal matched", "bad signature", "signature verification failed", "could not verify"})) {
    v.Status = "B";
    return v;
  }
  if (gitOK && containsAny(report, {"good \"git\" signature", "good signature"})) {
    v.Good = true;
    v.Status = "G";
  }
  return v;
}

Result<model::TagVerification> HistoryArea::VerifyTag(const ctx::Context& c, const std::string& id, const std::string& rawTag) {
  std::string tag = rawTag;
  auto held = begin(id, "git.tag.verify", {{tag, "invalid tag name", "invalid tag name"}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  auto object = git::TagObjectText(c, st.runner, tag);
  if (!object.ok()) return classify(c, "git.tag.verify", object.error());
  if (object->find("-----BEGIN PGP SIGNATURE-----") == std::string::npos &&
      object->find("-----BEGIN SSH SIGNATURE-----") == std::string::npos) {
    model::TagVerification none;
    none.Status = "N";
    return none;
  }
  git::RunResult r = git::VerifyTagSignature(c, st.runner, tag);
  model::TagVerification v = ParseTagVerification(r.Stdout, r.Stderr, r.ok());
  if (!r.ok() && v.Status == "E" && v.Output.empty()) return classify(c, "git.tag.verify", r.Err);
  return v;
}

}  // namespace fq::service
