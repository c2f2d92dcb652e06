// What each forge's published REST description allows on the routes the
// forge client uses: methods, paths, query members with their values, and
// the top-level members of request bodies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fq::testing {

struct Field {
  std::string Name;
  std::vector<std::string> Values;  // empty: any value
  int Max = 0;                      // above 0: a whole number 1..Max
};

struct Route {
  std::string Method;
  std::string Path;  // segments; "{}" one segment, "{*}" the rest
  std::vector<Field> Query;
  std::vector<Field> Body;
};

struct ForgeDescription {
  std::vector<Route> Routes;
  // Why a request falls outside the description, or empty when it fits.
  std::string Refusal(std::string_view method, std::string_view target, std::string_view body) const;
};

// "github", "gitlab", "gitea" or "bitbucket"; anything else has no routes.
const ForgeDescription& DescriptionOf(std::string_view provider);

}  // namespace fq::testing
