// Build values are compiled in by CMake; the commit and date stay empty when
// the build did not know them.
#include "version/version.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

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

Info Current() {
  Info info;
  info.Version = FQ_VERSION;
  info.Commit = FQ_COMMIT;
  std::string date = FQ_BUILD_DATE;
  // The date is normalised through the RFC 3339 reader; one that does not parse stays empty.
  if (!date.empty()) {
    if (auto t = base::ParseRFC3339(date)) info.BuildDate = base::FormatRFC3339(*t, true);
  }
  return info;
}

std::string ToJSON(const Info& info) {
  nlohmann::ordered_json j;
  j["version"] = info.Version;
  if (!info.Commit.empty()) j["commit"] = info.Commit;
  if (!info.BuildDate.empty()) j["buildDate"] = info.BuildDate;
  return j.dump();
}

}  // namespace fq::version
