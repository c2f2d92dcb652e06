// Throw-away git repositories for tests, with git isolated from the user's
// configuration: temporary HOME and XDG folders, no system config, C locale,
// a fixed identity and fixed dates.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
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

  // The isolating entries (this fixture's HOME, global config, identity,
  // dates), passed to every command of this fixture and to RunnerFor's
  // runners. The process environment never holds them: code that starts git
  // itself gets a home of the process's own, shared by no fixture, unless a
  // test points it at one fixture with ProcessGitEnv.
  const std::vector<std::string>& Env() const { return env_; }

  void Init(const std::string& branch = "main");
  void InitBare(const std::string& branch = "main");
  // Makes this fixture's folder a copy of the repository that `build` makes
  // from a fresh fixture (after Init() or InitBare() of its own). It is built
  // once per test binary and name, in a folder kept between the binary's
  // processes (CTest runs each case in a process of its own) and rebuilt when
  // the binary changes, so a repository that dozens of tests start from costs
  // a folder copy instead of dozens of git commands each. Only the repository
  // is copied: the template may not point outside itself (no remotes to other
  // fixtures, worktrees or alternates), and what `build` writes to its home
  // is not kept. Commits made afterwards continue the template's dates.
  void FromTemplate(const std::string& name, const std::function<void(GitRepo&)>& build);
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

// Runs any program (not only git) with the process environment; for tools
// that tests need beside git.
GitOutput RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir = {},
                     const std::string& input = {});

// Throw-away signing keys: a GnuPG home holding one ed25519 key without a
// passphrase (ultimately trusted, as its own key), and an SSH ed25519 key with
// an allowed-signers file naming it. Git reaches the GnuPG home through a
// wrapper program, so no process environment changes. The GnuPG agent is
// stopped when the keys go.
class SigningKeys {
 public:
  SigningKeys();
  ~SigningKeys();
  SigningKeys(const SigningKeys&) = delete;
  SigningKeys& operator=(const SigningKeys&) = delete;

  // The repository signs (and verifies) with the GnuPG key.
  void UseGPG(const GitRepo& repo) const;
  // The repository signs with the SSH key and verifies against `allowed`
  // (the file naming this key when empty).
  void UseSSH(const GitRepo& repo, const std::filesystem::path& allowed = {}) const;
  // An allowed-signers file that names some other key only.
  std::filesystem::path StrangerSigners() const { return tmp_ / "stranger_signers"; }
  const std::string& Email() const { return email_; }

 private:
  TempDir tmp_;
  std::string email_ = "signer@example.com";
};

// Points the process environment at one fixture while it lives, for code
// under test that starts git itself and must see that fixture's home and
// configuration (a service over the fixture's repository); the previous values
// come back when it ends. Declare it after the fixture it names.
class ProcessGitEnv {
 public:
  explicit ProcessGitEnv(const GitRepo& repo);
  ~ProcessGitEnv();
  ProcessGitEnv(const ProcessGitEnv&) = delete;
  ProcessGitEnv& operator=(const ProcessGitEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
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
