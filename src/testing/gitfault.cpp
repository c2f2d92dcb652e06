// The preloaded fault of the git that code under test starts: the environment and the fault file.
#include "testing/gitfault.h"

#include <cstdlib>
#include <fstream>

namespace fq::testing {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void putBack(const char* name, const std::optional<std::string>& v) {
  if (v) ::setenv(name, v->c_str(), 1);
  else ::unsetenv(name);
}

}  // namespace

GitFault::GitFault() : file_(tmp_.path() / "fault") {
  oldPreload_ = getEnv("LD_PRELOAD");
  oldFault_ = getEnv("FQ_GIT_FAULT");
  ::setenv("LD_PRELOAD", FQ_FAULTSHIM, 1);
  ::setenv("FQ_GIT_FAULT", file_.c_str(), 1);
}

GitFault::~GitFault() {
  putBack("LD_PRELOAD", oldPreload_);
  putBack("FQ_GIT_FAULT", oldFault_);
}

void GitFault::Arm(const Moment& m) {
  Disarm();
  const fs::path tmp = file_.string() + ".new";
  {
    std::ofstream out(tmp);
    out << "on " << (m.on == On::Write    ? "write"
                      : m.on == On::Open   ? "open"
                      : m.on == On::Rename ? "rename"
                                           : "unlink") << "\n";
    out << "path " << m.path << "\n";
    out << "after " << m.after << "\n";
    out << "do " << (m.what == Do::Kill ? "kill" : "enospc") << "\n";
    if (m.alsoKill > 0) out << "pid " << m.alsoKill << "\n";
  }
  fs::rename(tmp, file_);
}

bool GitFault::Fired() const {
  std::error_code ec;
  return fs::exists(file_.string() + ".fired", ec);
}

void GitFault::Disarm() {
  std::error_code ec;
  fs::remove(file_, ec);
  fs::remove(file_.string() + ".fired", ec);
}

}  // namespace fq::testing
