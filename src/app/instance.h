// The single-instance lock and the channel over which a second start hands
// its arguments and working folder to the running instance.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apperr/error.h"
#include "logging/logging.h"

namespace fq::app {

// The per-user runtime folder of the instance lock: $XDG_RUNTIME_DIR/<name>,
// else /tmp/<name>-<uid>. Made with mode 0700 and refused when another user
// owns it.
Result<std::string> instanceDir(const std::string& name);

class singleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;

  // Takes the lock in `dir`. When another instance holds it, hands `args` and
  // `cwd` to it and returns none with *handedOver set.
  static Result<std::unique_ptr<singleInstance>> take(const std::string& dir, const std::vector<std::string>& args,
                                                      const std::string& cwd, bool* handedOver);
  ~singleInstance();
  singleInstance(const singleInstance&) = delete;
  singleInstance& operator=(const singleInstance&) = delete;

  // Starts accepting hand-overs; the handler runs on the listener's thread.
  // Connections from another user are refused and logged.
  void listen(Handler handler, logging::Logger logger);
  // Stops listening, removes the socket and releases the lock.
  void close();

 private:
  singleInstance() = default;
  void serve();
  int lockFd_ = -1;
  int listenFd_ = -1;
  int wakeFd_ = -1;  // an eventfd that close() signals: the listener sleeps until a connection or it
  std::string sockPath_;
  Handler handler_;
  logging::Logger logger_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace fq::app
