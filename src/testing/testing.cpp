// Shared test support.
#include "testing/testing.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fq::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "fq-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  char* made = mkdtemp(buf.data());
  if (made == nullptr) std::abort();
  path_ = std::filesystem::canonical(made);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removal.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

namespace {

// The fields of /proc/<pid>/stat (or a thread's) after the command's name, which
// may hold spaces and parentheses: [0] is the state, [11] and [12] user and system
// ticks, [13] and [14] those of the children it has reaped.
std::vector<std::string> statFields(const std::filesystem::path& stat) {
  std::ifstream in(stat);
  std::string line;
  if (!std::getline(in, line)) return {};
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> out;
  for (std::string f; rest >> f;) out.push_back(f);
  return out;
}

uint64_t field(const std::vector<std::string>& f, size_t i) {
  return i < f.size() ? std::strtoull(f[i].c_str(), nullptr, 10) : 0;
}

void addActivity(pid_t pid, ProcessActivity& into, int depth) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  const std::vector<std::string> f = statFields(proc / "stat");
  if (f.empty()) return;
  into.Ticks += field(f, 11) + field(f, 12) + field(f, 13) + field(f, 14);
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(proc / "task", ec)) {
    const std::vector<std::string> t = statFields(task.path() / "stat");
    if (!t.empty() && t[0] == "R") into.Runnable = true;
    if (depth > 8) continue;
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) addActivity(child, into, depth + 1);
  }
}

}  // namespace

ProcessActivity ActivityOf(pid_t pid) {
  ProcessActivity a;
  addActivity(pid, a, 0);
  return a;
}

void WaitForQuiet(pid_t pid, std::chrono::milliseconds wake, std::chrono::milliseconds quiet,
                  std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  constexpr auto step = std::chrono::milliseconds(20);
  const auto start = clock::now();
  ProcessActivity last = ActivityOf(pid);
  // Input reaches the program through the display server: it may not have woken yet.
  while (!last.Runnable && clock::now() - start < wake) {
    std::this_thread::sleep_for(step);
    const ProcessActivity now = ActivityOf(pid);
    const bool woke = now.Runnable || now.Ticks != last.Ticks;
    last = now;
    if (woke) break;
  }
  auto still = clock::now();
  while (clock::now() - start < limit) {
    std::this_thread::sleep_for(step);
    const ProcessActivity now = ActivityOf(pid);
    if (now.Runnable || now.Ticks != last.Ticks) still = clock::now();
    last = now;
    if (clock::now() - still >= quiet) return;
  }
}

void WriteFile(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

std::filesystem::path BuildDir() { return FQ_TESTING_BINARY_DIR; }

std::filesystem::path SourceDir() { return FQ_TESTING_SOURCE_DIR; }

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int ReplayFuzzSeeds(const std::string& package, const std::string& target,
                    const std::function<void(std::string_view)>& run) {
  const std::filesystem::path dir = std::filesystem::path(FQ_TESTING_SOURCE_DIR) / "src" / package / "testdata/fuzz" / target;
  int seeds = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    run(ReadFile(entry.path()));
    ++seeds;
  }
  SCOPED_TRACE(target + ": the empty input");
  run("");
  return seeds;
}

}  // namespace fq::testing
