// One database backup file as listed from a backups folder.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"

namespace fq::model {

struct Backup {
  std::string Path;
  int64_t Size = 0;
  base::SysTime ModTime{};
};

}  // namespace fq::model
