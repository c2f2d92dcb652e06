// A user note as stored in the local database.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"

namespace fq::model {

struct Note {
  int64_t ID = 0;
  std::string Title;
  std::string Body;
  base::SysTime CreatedAt{};  // exact to the millisecond
  base::SysTime UpdatedAt{};

  friend bool operator==(const Note&, const Note&) = default;
};

}  // namespace fq::model
