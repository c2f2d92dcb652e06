// A work tree beside an outside folder, for tests that must show that no
// path reaches past the tree.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/files.h"
#include "testing/testing.h"

namespace fq::files {

// Gives each test a fresh temporary folder with two siblings, a work tree and an outside folder,
// and a Root opened on the tree. Tests fill the tree through the helpers and can point links at
// the sibling.
class treeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    // Both folders must exist before Open, which fails on a missing one.
    std::filesystem::create_directories(tree());
    std::filesystem::create_directories(outside());
    auto r = Root::Open(tree().string());
    ASSERT_TRUE(r.ok()) << r.error().Text();
    root_ = std::make_unique<Root>(*r);
  }
  std::filesystem::path tree() const { return tmp_ / "tree"; }
  std::filesystem::path outside() const { return tmp_ / "outside"; }
  void write(const std::string& rel, const std::string& content) const { fq::testing::WriteFile(tree() / rel, content); }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(tree() / rel); }
  void link(const std::filesystem::path& target, const std::string& rel) const {
    std::filesystem::create_symlink(target, tree() / rel);
  }
  bool exists(const std::string& rel) const {
    struct stat st {};
    // lstat looks at the entry itself, so a link whose target is missing still exists here.
    return ::lstat((tree() / rel).c_str(), &st) == 0;
  }
  const Root& root() const { return *root_; }

  fq::testing::TempDir tmp_;
  std::unique_ptr<Root> root_;
};

// The context is already cancelled when the caller gets it.
inline ctx::Context cancelled() {
  auto c = ctx::WithCancel(ctx::Background());
  c.Cancel();
  return c;
}

}  // namespace fq::files
