// A stand-in for git in command-builder tests: expects exact argument lists in
// order and fails the test on an extra, missing or different call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "git/runner.h"

namespace fq::testing {

class FakeGit {
 public:
  struct Call {
    std::vector<std::string> Args;
    std::string Stdout;
    int Exit = 0;  // non-zero: the call fails with a command error
    std::string Stderr;
    std::string Stdin;  // what the call was given, filled in when it runs
    std::vector<std::string> Env;      // the runner's own entries, filled in when it runs
    std::vector<std::string> WantEnv;  // entries the call must carry (WithEnv)
  };

  FakeGit() : state_(std::make_shared<State>()) {}
  ~FakeGit() {
    EXPECT_EQ(state_->next, state_->calls.size()) << "expected git calls were not made";
  }
  // Expects the next call to have exactly these arguments.
  FakeGit& Expect(std::vector<std::string> args, std::string out = {}, int exit = 0,
                  std::string err = {}) {
    state_->calls.push_back({std::move(args), std::move(out), exit, std::move(err), {}, {}, {}});
    return *this;
  }
  // Expects the call just added to carry these environment entries among the
  // runner's own (Runner.Env and what the code adds for that one command).
  FakeGit& WithEnv(std::vector<std::string> entries) {
    state_->calls.back().WantEnv = std::move(entries);
    return *this;
  }
  const Call& At(size_t i) const { return state_->calls.at(i); }

  // A runner whose commands come here.
  git::Runner Runner() const {
    git::Runner r;
    r.Path = "git";
    auto st = state_;
    r.ExecEnv = [st](const std::vector<std::string>& args, const std::string* input,
                     const std::vector<std::string>& env) {
      git::RunResult res;
      if (st->next >= st->calls.size()) {
        ADD_FAILURE() << "unexpected git call: " << join(args);
        res.Err = NewError("unexpected call");
        return res;
      }
      Call& c = st->calls[st->next++];
      EXPECT_EQ(join(args), join(c.Args)) << "git call #" << st->next;
      if (input) c.Stdin = *input;
      c.Env = env;
      for (const auto& want : c.WantEnv) {
        EXPECT_NE(std::find(env.begin(), env.end(), want), env.end())
            << "git call #" << st->next << " (" << join(args) << ") lacks " << want;
      }
      res.Stdout = c.Stdout;
      res.Stderr = c.Stderr;
      if (c.Exit != 0) {
        auto ce = std::make_shared<git::CommandError>();
        ce->Args = args;
        ce->ExitCode = c.Exit;
        ce->Stderr = c.Stderr;
        ce->Err = NewError("exit status " + std::to_string(c.Exit));
        res.Err = Err(std::move(ce));
      }
      return res;
    };
    return r;
  }

 private:
  static std::string join(const std::vector<std::string>& a) {
    std::string s;
    for (const auto& x : a) s += "[" + x + "]";
    return s;
  }
  struct State {
    std::vector<Call> calls;
    size_t next = 0;
  };
  std::shared_ptr<State> state_;
};

// One row of a table of command builders: a call that makes one git command,
// the argument list it must make, what git answers, what the command must be
// given on its standard input and the environment entries it must carry. The
// call checks what it returns itself.
struct CommandCase {
  std::string Name;
  std::function<void(const ctx::Context&, const git::Runner&)> Call;
  std::vector<std::string> Args;
  std::string Stdout = {};
  int Exit = 0;
  std::optional<std::string> Stdin = std::nullopt;
  std::string Stderr = {};
  std::vector<std::string> Env = {};
};

inline void RunCommandTable(const std::vector<CommandCase>& table) {
  for (const CommandCase& row : table) {
    SCOPED_TRACE(row.Name);
    FakeGit git;
    git.Expect(row.Args, row.Stdout, row.Exit, row.Stderr).WithEnv(row.Env);
    row.Call(ctx::Background(), git.Runner());
    if (row.Stdin) {
      EXPECT_EQ(git.At(0).Stdin, *row.Stdin);
    }
  }
}

}  // namespace fq::testing
