// Lenient decoding of forge answers: unknown members ignored, missing or null
// members left empty, a member of the wrong JSON type or a time that is not
// RFC 3339 failing the whole answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apperr/error.h"
#include "forge/client.h"

namespace fq::forge {

using JSON = nlohmann::json;

// Collects the first type error; every accessor is a no-op after it.
class Dec {
 public:
  std::string str(const JSON& o, const char* key);
  int64_t integer(const JSON& o, const char* key);
  bool boolean(const JSON& o, const char* key);
  std::optional<bool> optBool(const JSON& o, const char* key);
  Time time(const JSON& o, const char* key);
  // The member as an object; an empty object when missing or null.
  const JSON& obj(const JSON& o, const char* key);
  // The member as an array; empty when missing or null.
  const JSON& arr(const JSON& o, const char* key);
  // Whether the member is present and holds null.
  static bool isNull(const JSON& o, const char* key);
  // The value itself must be an array (or an object).
  const JSON& asArray(const JSON& v);
  const JSON& asObject(const JSON& v);
  Err err() const { return err_; }

 private:
  const JSON* member(const JSON& o, const char* key);
  void fail(const char* key, const char* want);
  Err err_;
};

struct pipelineRecord {
  int64_t id = 0;
  std::string status;
  std::string webURL;
};

// One pull request as any provider answers it; each decoder fills what its
// provider sends.
struct pullRecord {
  int64_t number = 0;
  std::string title, body, state;
  bool draft = false, wip = false, merged = false;
  std::optional<bool> mergeable;
  std::string mergeableState, webURL, author, nickname, source, target, headSHA, mergeCommitSHA;
  bool hasConflicts = false;
  std::string mergeStatus, detailedMergeStatus;
  std::optional<pipelineRecord> headPipeline, pipeline;
  Time createdAt{}, updatedAt{};
  // "head"."repo"."full_name": absent when not sent, empty optional with
  // headRepoNull when "repo" is null.
  std::optional<std::string> headRepo;
  bool headRepoNull = false;
};

pullRecord decodePull(Dec& d, const JSON& v, std::string_view provider);
PullRequest pullRequestFrom(const pullRecord& p, std::string_view provider, bool fromList);
std::optional<pipelineRecord> decodePipeline(Dec& d, const JSON& o, const char* key);
Checks gitlabPipelineChecks(const std::optional<pipelineRecord>& p);
std::string bitbucketAuthorOf(const pullRecord& p);

}  // namespace fq::forge

namespace fq::forge {
// "forge: decode <path>: <cause>", wrapping the cause.
Err decodeFailure(const std::string& path, const Err& cause);
// The cause of a decode failure on an answer body that holds no JSON value.
const Err& errEmptyAnswer();
}  // namespace fq::forge
