// Records of the repository tools: object statistics, clone requests, blame
// lines, tags with their requests and signature checks, remote changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "model/repo.h"  // Remote

namespace fq::model {

// Object statistics as count-objects prints them; the zero record means
// nothing is known.
struct RepoStats {
  int64_t Count = 0;
  std::string Size;
  int64_t InPack = 0;
  int64_t Packs = 0;
  std::string SizePack;
  int64_t PrunePackable = 0;
  int64_t Garbage = 0;
};

struct CloneRequest {
  std::string URL;
  std::string Dir;
  int Depth = 0;  // 0 or less: the whole history
  bool RecurseSubmodules = false;
  bool Partial = false;
  bool SingleBranch = false;
  std::string Branch;  // blank: the remote's default
};

struct BlameLine {
  int Line = 0;
  std::string Hash;
  std::string Author;
  std::string Email;
  std::chrono::system_clock::time_point Time{};  // author time, UTC
  std::string Summary;
  std::string Text;
};

struct Tag {
  std::string Name;
  std::string Target;  // what the tag finally stands for
  std::string Object;  // what the ref itself names
  std::string Message;
  std::string Tagger;
  bool Annotated = false;
  std::chrono::system_clock::time_point Time{};
};

// With Delete set only RepoID and Name are read.
struct TagRequest {
  std::string RepoID;
  std::string Name;
  std::string Target;
  std::string Message;
  bool Annotated = false;
  bool Sign = false;
  bool Delete = false;
};

// Status: "G" good, "B" bad, "E" signed but undecided, "N" not signed.
struct TagVerification {
  bool Signed = false;
  bool Good = false;
  std::string Status;
  std::string Output;
};

struct RemoteRequest {
  std::string RepoID;
  std::string Name;
  std::string URL;  // not read for a removal
  bool Delete = false;
};


}  // namespace fq::model
