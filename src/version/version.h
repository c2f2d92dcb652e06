// The build's version, commit and date.
#pragma once

#include <string>

namespace fq::version {

struct Info {
  std::string Version;    // "version"
  std::string Commit;     // "commit", left out when empty
  std::string BuildDate;  // "buildDate", left out when empty
};

// The version text of this build ("0.1.0"); the commit and date set at build
// time, else the checkout's commit and commit time (RFC 3339, UTC).
Info Current();

// How Current combines its sources: build-time values win; the stamped
// revision fills an empty commit, the stamped time (when it parses as RFC 3339)
// an empty date.
Info Resolve(std::string version, std::string buildCommit, std::string buildDate, const std::string& vcsRevision,
             const std::string& vcsTime);

// The JSON form: {"version":...,"commit":...,"buildDate":...} without empty optional members.
std::string ToJSON(const Info& info);

}  // namespace fq::version
