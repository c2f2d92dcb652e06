// The preview of one recovery snapshot as the recovery panel shows it.
#pragma once

#include <string>
#include <vector>

#include "model/batch.h"

namespace fq::model {

struct SnapshotDetail : Snapshot {
  std::string Preview;
  bool Binary = false;
  bool Truncated = false;
  std::vector<std::string> Paths;
  std::string SourcePath;
  std::string Remote;
  std::string Branch;
  std::string OldOID;
  std::string NewOID;
};

}  // namespace fq::model
