// Records of the AI features: streamed agent updates, an agent's permission
// question and what an AI prompt holds.
#pragma once

#include <string>
#include <vector>

namespace fq::model {

// One streamed agent update of a running prompt.
struct AIEvent {
  std::string Kind;  // "message", "thought", "tool", "plan" or "usage"
  std::string Text;
  std::string Title;
  std::string Status;
};

struct PermissionOption {
  std::string ID;
  std::string Name;
  std::string Kind;  // the protocol's option kind, such as "reject_once"
};

// An agent's question before it runs a tool.
struct PermissionRequest {
  std::string Title;
  std::string Kind;
  std::vector<std::string> Locations;
  std::vector<PermissionOption> Options;
};

// What a prompt holds and which limits applied.
struct AIScope {
  int Files = 0;
  int Bytes = 0;
  int Binary = 0;
  int Conflicts = 0;
  int Skipped = 0;
  bool Truncated = false;
  int FilesLimit = 0;
  int BytesLimit = 0;
};

}  // namespace fq::model
