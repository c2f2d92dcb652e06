// Records of the automation server: its state for the interface, an approval
// request for the user, and the repository records its tools read.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "model/repo.h"       // Remote
#include "model/repotools.h"  // Tag, BlameLine

namespace fq::model {

struct MCPStatus {
  bool Enabled = false;
  bool Running = false;
  std::string Endpoint;
  int Port = 0;
  std::string LastError;
  bool HasToken = false;
};

// A mutating automation call waiting for the user's answer.
struct MCPApprovalRequest {
  std::string ID;
  std::string Action;
  std::string RepoID;
  std::string Path;
  std::string Remote;
  std::string Summary;
};

}  // namespace fq::model
