// A loopback Git LFS lock server for tests: the lock endpoints git-lfs 3
// calls, over the fake forge's server on 127.0.0.1 with a port the system
// picks, keeping its locks between requests. A test points a repository's
// "lfs.url" at URL() and can script the server's failures: an unsupported
// server, refused credentials, an empty error answer, or a stall held until
// the test releases it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/fakeforge.h"

namespace fq::testing {

struct LFSServerLock {
  std::string ID;
  std::string Path;
  std::string Owner;
  std::string LockedAt;  // as the server sends it
};

class LFSLockServer {
 public:
  enum class Mode {
    Normal,
    Unsupported,   // 501 with a message saying locking is not supported
    Unauthorized,  // 401: git-lfs asks for credentials, which the tests lack
    Forbidden,     // 403
    EmptyError,    // 500 without a body: git-lfs prints "EOF"
    Stall,         // each request waits until Release() or the server stops
  };

  // `user` owns every lock taken through the server.
  explicit LFSLockServer(std::string user = "test author");
  ~LFSLockServer();
  LFSLockServer(const LFSLockServer&) = delete;
  LFSLockServer& operator=(const LFSLockServer&) = delete;

  // What a repository's "lfs.url" is set to.
  std::string URL() const;
  void SetMode(Mode mode);
  // A lock someone else holds; returns its id.
  std::string AddLock(const std::string& path, const std::string& owner,
                      const std::string& lockedAt = "2026-01-02T03:04:05.123456789Z");
  std::vector<LFSServerLock> Locks() const;
  // Lets every request stalled now go on normally; while the mode stays
  // Stall, later ones stall again.
  void Release();
  // Requests waiting in a stall now.
  int Stalled() const;
  std::vector<FakeRequest> Requests() const { return forge_.Requests(); }

 private:
  std::optional<FakeAnswer> answer(const FakeRequest& req);
  FakeAnswer serve(const FakeRequest& req);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  Mode mode_ = Mode::Normal;
  uint64_t releases_ = 0;
  bool stopping_ = false;
  int stalled_ = 0;
  int nextID_ = 1;
  std::string user_;
  std::vector<LFSServerLock> locks_;
  // Last: it stops (and joins its threads) before the state above goes.
  FakeForge forge_;
};

}  // namespace fq::testing
