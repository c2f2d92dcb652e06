// The automation server's test fixture: a service over a throw-away
// repository with a fake credential store, and a free loopback port.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/secrets_fake.h"
#include "service/tools/files.h"
#include "service/assembly/fixture_test.h"
#include "service/automation/mcp.h"

namespace fq::service::testsupport {

// A loopback socket bound to a free port; kept open it blocks the port.
struct PortHolder {
  int fd = -1;
  int port = 0;
  PortHolder() {
    // The address keeps port 0, so bind lets the kernel pick a free port.
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    // getsockname reads the chosen port back in network byte order, and n must hold the buffer
    // size going in.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  // Setting fd to -1 makes a second call, such as the destructor's, do nothing. The port number
  // stays readable, so a test can free the port and then give it to the server.
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~PortHolder() { release(); }
};

class MCPTest : public ServiceTest {
 protected:
  // The base set-up runs first because it provides cfg and kv. The server is built but not
  // started.
  void SetUp() override {
    ServiceTest::SetUp();
    GitDeps deps;
    deps.kv = kv;
    git = std::make_shared<Git>(cfg, deps, logging::Logger{});
    files = std::make_shared<Files>(git, logging::Logger{});
    binding = std::make_shared<mcpSourceBinding>();
    // The source given to the server shares this binding, so a later set redirects its tools.
    binding->set(NewGitAreas(git), files);
    secrets = std::make_shared<platform::FakeSecrets>();
    mcp = std::make_unique<MCP>(cfg, std::make_shared<mcpGitSource>(binding), secrets, logging::Logger{}, "9.9");
  }
  void setPort(int port) {
    auto [s, err] = cfg->Update([port](config::Settings& s) -> Err {
      s.MCP.Port = port;
      return nullptr;
    });
    ASSERT_FALSE(err) << err.Text();
  }
  httplib::Result post(int port, const std::string& token, const std::string& body) {
    httplib::Client cl("127.0.0.1", port);
    return cl.Post("/mcp", {{"Authorization", "Bearer " + token}}, body, "application/json");
  }
  // The args text is spliced in unescaped and must already be JSON, for example {"repoId":"r1"}.
  nlohmann::json call(int port, const std::string& token, const std::string& tool, const std::string& args) {
    auto r = post(port, token,
                  R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool +
                      R"(","arguments":)" + args + "}}");
    EXPECT_TRUE(r);
    if (!r) return {};
    // A plain-text body such as "unauthorized" makes parse throw.
    auto out = nlohmann::json::parse(r->body);
    // An error reply without a result gives null for both fields, since indexing a missing key
    // inserts null.
    return nlohmann::json{{"text", out["result"]["content"][0]["text"]}, {"isError", out["result"]["isError"]}};
  }

  std::shared_ptr<Git> git;
  std::shared_ptr<Files> files;
  std::shared_ptr<mcpSourceBinding> binding;
  std::shared_ptr<platform::FakeSecrets> secrets;
  std::unique_ptr<MCP> mcp;
};

}  // namespace fq::service::testsupport
