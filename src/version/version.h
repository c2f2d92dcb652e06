// The build's version, commit and date.
#pragma once

#include <string>

namespace fq::version {

struct Info {
  std::string Version;    // "version"
  std::string Commit;     // "commit", left out when empty
  std::string BuildDate;  // "buildDate", left out when empty
};

Info Current();
// The JSON form: {"version":...,"commit":...,"buildDate":...} without empty optional members.
std::string ToJSON(const Info& info);

}  // namespace fq::version
