// Throw-away git repositories for tests, with git isolated from the user's
// configuration: temporary HOME and XDG folders, no system config, C locale,
// a fixed identity and fixed dates.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace fq::testing {

// The outcome of one git command run by the fixture.
struct GitOutput {
  int Exit = 0;
  std::string Stdout;
  std::string Stderr;
};

class GitRepo {
 public:
  // Makes an empty folder; Init() turns it into a repository.
  GitRepo();
  const std::filesystem::path& Root() const { return root_; }
  std::string Str() const { return root_.string(); }
  const std::filesystem::path& Home() const { return home_; }
  std::filesystem::path operator/(const std::string& rel) const { return root_ / rel; }

  // The isolating entries; also set in this process so that code which starts
  // git itself is isolated too.
  const std::vector<std::string>& Env() const { return env_; }

  void Init(const std::string& branch = "main");
  void InitBare(const std::string& branch = "main");
  // Writes a file relative to the work tree, making folders.
  void Write(const std::string& rel, const std::string& content) const;
  std::string Read(const std::string& rel) const;
  // Runs git in `dir` (the work tree when empty); ADD_FAILURE on a non-zero exit.
  std::string Git(std::initializer_list<std::string> args) const;
  std::string GitIn(const std::filesystem::path& dir, std::vector<std::string> args) const;
  // Runs git without judging the outcome; optional standard input.
  GitOutput Try(std::vector<std::string> args, const std::string& input = {},
                const std::filesystem::path& dir = {},
                const std::vector<std::string>& extraEnv = {}) const;
  // Stages everything and commits; returns the new commit id. Each commit is
  // one minute after the previous one so that ordering by date is stable.
  std::string Commit(const std::string& message);
  // Writes one file and commits it.
  std::string CommitFile(const std::string& rel, const std::string& content, const std::string& message);
  std::string Head() const;

 private:
  TempDir tmp_;
  std::filesystem::path root_;
  std::filesystem::path home_;
  std::vector<std::string> env_;
  int tick_ = 0;
};

// The git runner of the code under test, isolated like the fixture:
// `auto r = RunnerFor<git::Runner>(repo);` (a template, so that test support
// does not depend on the git package).
template <class R>
R RunnerFor(const GitRepo& repo) {
  R r;
  r.Path = "git";
  r.Dir = repo.Str();
  r.Env = repo.Env();
  return r;
}

}  // namespace fq::testing
