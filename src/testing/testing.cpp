// Shared test support.
#include "testing/testing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Reads a small /proc file whole into `buf`; its length, 0 when it is gone.
// The quiet wait polls every thread of a program fifty times a second, so this
// stays clear of streams and allocations, which the sanitizers make dear.
size_t readProc(const char* path, char* buf, size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t n = 0;
  for (ssize_t got; n + 1 < size && (got = ::read(fd, buf + n, size - 1 - n)) > 0;) n += static_cast<size_t>(got);
  ::close(fd);
  buf[n] = '\0';
  return n;
}

// From a /proc stat line: the state (the first field after the command's name,
// which may hold blanks and parentheses) and, for want > 0, the sum of fields
// [11, 11 + want) after it: user and system ticks, then those of the children
// it has reaped.
bool statOf(const char* path, char& state, uint64_t* ticks, int want) {
  char buf[1024];
  if (readProc(path, buf, sizeof buf) == 0) return false;
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return false;
  ++p;
  for (int field = 0; *p != '\0' && field < 11 + want; ++field) {
    while (*p == ' ') ++p;
    if (field == 0) state = *p;
    if (field >= 11 && ticks) *ticks += std::strtoull(p, nullptr, 10);
    while (*p != '\0' && *p != ' ') ++p;
  }
  return true;
}

void addActivity(pid_t pid, ProcessActivity& into, int depth) {
  char path[64];
  char state = 0;
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  if (!statOf(path, state, &into.Ticks, 4)) return;
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = ::opendir(path);
  if (tasks == nullptr) return;
  while (const dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char task[320];
    std::snprintf(task, sizeof task, "/proc/%d/task/%s/stat", static_cast<int>(pid), e->d_name);
    if (statOf(task, state, nullptr, 0) && state == 'R') into.Runnable = true;
    if (depth > 8) continue;
    std::snprintf(task, sizeof task, "/proc/%d/task/%s/children", static_cast<int>(pid), e->d_name);
    char children[4096];
    if (readProc(task, children, sizeof children) == 0) continue;
    for (char* c = children; *c != '\0';) {
      char* end = nullptr;
      const long child = std::strtol(c, &end, 10);
      if (end == c) break;
      addActivity(static_cast<pid_t>(child), into, depth + 1);
      c = end;
    }
  }
  ::closedir(tasks);
}

}  // namespace

ProcessActivity ActivityOf(pid_t pid) {
  ProcessActivity a;
  addActivity(pid, a, 0);
  return a;
}

void WaitForQuiet(pid_t pid, std::chrono::milliseconds wake, std::chrono::milliseconds quiet,
                  std::chrono::milliseconds limit) {
  WaitForQuiet(pid, ActivityOf(pid), wake, quiet, limit);
}

void WaitForQuiet(pid_t pid, const ProcessActivity& before, std::chrono::milliseconds wake,
                  std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  constexpr auto step = std::chrono::milliseconds(20);
  const auto start = clock::now();
  ProcessActivity last = before;
  // Input reaches the program through the display server: it may not have woken
  // yet. Measured from before the input was sent, a program that has already
  // taken it (while the input tool still ran) is not waited for again.
  bool woke = false;
  while (!woke && !last.Runnable && clock::now() - start < wake) {
    const ProcessActivity now = ActivityOf(pid);
    woke = now.Runnable || now.Ticks != last.Ticks;
    last = now;
    if (!woke) std::this_thread::sleep_for(step);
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
