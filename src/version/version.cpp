// Build values are compiled in by CMake; the checkout's stamp fills the commit
// and date when the build did not set them.
#include "version/version.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "version_stamp.h"

#ifndef FQ_VERSION
#define FQ_VERSION "0.1.0"
#endif
#ifndef FQ_COMMIT
#define FQ_COMMIT ""
#endif
#ifndef FQ_BUILD_DATE
#define FQ_BUILD_DATE ""
#endif

namespace fq::version {

Info Resolve(std::string version, std::string buildCommit, std::string buildDate, const std::string& vcsRevision,
             const std::string& vcsTime) {
  Info info{std::move(version), std::move(buildCommit), std::move(buildDate)};
  if (info.Commit.empty()) info.Commit = vcsRevision;
  if (info.BuildDate.empty() && !vcsTime.empty()) {
    if (auto t = base::ParseRFC3339(vcsTime)) info.BuildDate = base::FormatRFC3339(*t, true);
  }
  return info;
}

Info Current() { return Resolve(FQ_VERSION, FQ_COMMIT, FQ_BUILD_DATE, FQ_VCS_REVISION, FQ_VCS_TIME); }

std::string ToJSON(const Info& info) {
  nlohmann::ordered_json j;
  j["version"] = info.Version;
  if (!info.Commit.empty()) j["commit"] = info.Commit;
  if (!info.BuildDate.empty()) j["buildDate"] = info.BuildDate;
  return j.dump();
}

}  // namespace fq::version
