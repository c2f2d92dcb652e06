// A repository whose own configuration names programs (filters, hooks,
// fsmonitor, external diff, textconv), each leaving a canary file when run:
// for tests of reads that must run none of them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testing/gitrepo.h"
#include "testing/testing.h"

namespace fq::testing {

class PlantedRepo {
 public:
  // Commits a.txt (clean filter, textconv) and b.md (process filter) with a
  // harmless configuration, then plants the programs in .git/config and
  // touches both files so that any status must look at their content.
  PlantedRepo();
  const GitRepo& Repo() const { return repo_; }
  std::string Str() const { return repo_.Str(); }
  // The canaries present, by the name of the program that left them.
  std::vector<std::string> Canaries() const;
  std::string IndexBytes() const;
  // Touches the tracked files again (a new modification time, same content).
  void Touch() const;

 private:
  TempDir tmp_;
  GitRepo repo_;
};

}  // namespace fq::testing
