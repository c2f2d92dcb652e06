// The preloaded fault of the git that code under test starts: the environment and the fault file.
#include "testing/gitfault.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace fq::testing {

namespace fs = std::filesystem;

namespace {

// An empty optional keeps "not set" apart from "set to nothing", so putBack can restore either.
// The value is copied because a later setenv may invalidate getenv's pointer.
std::optional<std::string> getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void putBack(const char* name, const std::optional<std::string>& v) {
  if (v) ::setenv(name, v->c_str(), 1);
  else ::unsetenv(name);
}

}  // namespace

// Processes started from here on inherit the library, yet nothing fails before Arm, as there is no
// fault file. `file_` is built from `tmp_`, so `tmp_` has to be declared first.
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
    // The points' counter, which every git maps: eight zero bytes.
    std::ofstream count(file_.string() + ".count", std::ios::binary);
    // The library opens the counter and the log without creating them, so both must exist before
    // the fault file appears.
    count.write("\0\0\0\0\0\0\0\0", 8);
    std::ofstream log(file_.string() + ".log", std::ios::trunc);
  }
  {
    // Indexed by the enum values of `on` and `what`, so the order here must follow theirs.
    static constexpr const char* kOn[] = {"write", "open", "rename", "point", "unlink"};
    static constexpr const char* kDo[] = {"kill", "enospc", "count"};
    std::ofstream out(tmp);
    out << "on " << kOn[static_cast<int>(m.on)] << "\n";
    out << "path " << m.path << "\n";
    out << "after " << m.after << "\n";
    out << "do " << kDo[static_cast<int>(m.what)] << "\n";
    if (m.alsoKill > 0) out << "pid " << m.alsoKill << "\n";
  }
  // The rename shows the finished file in one step: a git starting meanwhile reads all of it or
  // finds none.
  fs::rename(tmp, file_);
}

// Stays false for "count", which never claims the file.
bool GitFault::Fired() const {
  std::error_code ec;
  return fs::exists(file_.string() + ".fired", ec);
}

std::vector<std::string> GitFault::Points() const {
  std::vector<std::string> out;
  std::ifstream in(file_.string() + ".log");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void GitFault::Disarm() {
  std::error_code ec;
  fs::remove(file_, ec);
  fs::remove(file_.string() + ".fired", ec);
  fs::remove(file_.string() + ".count", ec);
  fs::remove(file_.string() + ".log", ec);
}

bool GitRunsBelow(const std::string& root) {
  std::error_code ec;
  for (const auto& p : fs::directory_iterator("/proc", ec)) {
    const std::string pid = p.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(p.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "git") continue;
    // A process may end while it is looked at; its link then cannot be read and it is passed over.
    std::error_code lec;
    const std::string cwd = fs::read_symlink(p.path() / "cwd", lec).string();
    if (!lec && cwd.compare(0, root.size(), root) == 0) return true;
  }
  return false;
}

}  // namespace fq::testing
