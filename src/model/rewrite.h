// One entry of the history-rewrite log kept per repository.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"

namespace fq::model {

struct Rewrite {
  int64_t ID = 0;
  std::string RepoID;
  std::string Kind;  // "amend", "reword", "squash", "split" or "rebase"
  std::string OldBase;
  std::string OldTip;
  std::string NewBase;
  std::string NewTip;
  base::SysTime CreatedAt{};  // stored in milliseconds

  friend bool operator==(const Rewrite&, const Rewrite&) = default;
};

}  // namespace fq::model
