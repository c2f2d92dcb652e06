// The automation server's HTTP server: the HTTP library's request handling
// behind an accept-side guard that bounds what a connection may hold before
// it has sent a whole request head.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>

namespace fq::mcp {

struct ServerLimits {
  using Duration = std::chrono::milliseconds;
  // From accept, or from a kept-alive connection's next first byte, to the
  // blank line that ends the head.
  Duration head{5000};
  // The rest of one request (its body), from when a worker takes it up.
  Duration read{15000};
  // Each write of an answer.
  Duration write{60000};
  // A kept-alive connection waiting for its next request.
  Duration idle{60000};
  // Live connections from one peer address, and in all; beyond either a new
  // connection is closed at once.
  size_t perClient = 128;
  size_t total = 256;
  // Threads that answer requests; zero takes the library's own count.
  size_t workers = 0;
};

// An httplib server whose connections wait for their request heads on one
// polling thread instead of on the workers: the library would give every
// accepted socket a worker from a fixed pool for as long as the socket's
// read and keep-alive limits allow, so a few dozen connections that send
// nothing, or a byte now and then, would leave no worker for a real request.
// A worker now takes a connection only once its head is complete, and gives
// it back to the polling thread between requests.
class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ServerLimits limits = {});
  ~GuardedServer() override;
  GuardedServer(const GuardedServer&) = delete;
  GuardedServer& operator=(const GuardedServer&) = delete;

 private:
  class Guard;
  // The library hands every accepted socket to this (a private virtual of
  // the base, overridden); here it only admits the socket to the guard.
  bool process_and_close_socket(socket_t sock) override;

  ServerLimits limits_;
  std::atomic<Guard*> guard_{nullptr};
};

}  // namespace fq::mcp
