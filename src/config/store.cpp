// The settings store: open with fall-back to defaults, snapshots, atomic updates.
#include "config/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/os.h"
#include "config/atomicfile.h"
#include "base/text.h"

namespace fq::config {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;

Err sysErr(std::string_view op, std::string_view path, int errnum) { return base::NewPathError(op, path, errnum); }

std::string dirOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Err mkdirAll(const std::string& dir, mode_t mode) { return base::MkdirAll(dir, mode); }

struct ReadOutcome {
  bool missing = false;
  std::string data;
  Err err;
};

ReadOutcome readFile(const std::string& path) {
  ReadOutcome r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      r.missing = true;
      return r;
    }
    r.err = sysErr("open", path, errno);
    return r;
  }
  if (int e = base::ReadAll(fd, r.data); e != 0) r.err = sysErr("read", path, e);
  ::close(fd);
  return r;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Err writeAtomic(const std::string& path, const Settings& s) {
  if (Err err = mkdirAll(dirOf(path), kDirMode)) return apperr::New(apperr::Kind::IO, "config.mkdir", "", err);
  auto encoded = Encode(s);
  if (!encoded.ok()) return apperr::New(apperr::Kind::Validation, "config.encode", "", encoded.error());
  return WriteFileAtomic(path, *encoded, kFileMode, "config");
}

std::pair<std::shared_ptr<Store>, Err> Store::Open(std::string path, logging::Logger logger) {
  auto store = std::make_shared<Store>(std::move(path), std::move(logger));
  const std::string& p = store->path_;
  if (Err err = mkdirAll(dirOf(p), kDirMode)) return {store, apperr::New(apperr::Kind::IO, "config.mkdir", "", err)};

  ReadOutcome raw = readFile(p);
  if (raw.missing) return {store, nullptr};
  if (raw.err) return {store, apperr::New(apperr::Kind::IO, "config.read", "", raw.err)};

  Settings s = Defaults();
  if (Err err = Decode(raw.data, s)) {
    store->backupCorrupt(raw.data);
    store->logger_.Warn("settings corrupted; using defaults", {{"path", p}, {"err", err}});
    return {store, apperr::New(apperr::Kind::Validation, "config.decode", "settings.json is corrupt", err)};
  }
  if (Err err = s.ValidateReadable()) {
    store->backupCorrupt(raw.data);
    store->logger_.Warn("settings from a newer version; using defaults", {{"path", p}, {"err", err}});
    return {store, apperr::New(apperr::Kind::Validation, "config.version", "", err)};
  }
  if (Migrate(s, store->logger_)) {
    if (Err err = writeAtomic(p, s)) return {store, err};
  }
  (void)s.Validate();
  store->cur_ = std::move(s);
  return {store, nullptr};
}

void Store::backupCorrupt(const std::string& raw) {
  const std::string name =
      path_ + ".bak." + base::FormatLocal(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
  Err err;
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (fd < 0) {
    err = sysErr("open", name, errno);
  } else {
    if (::fchmod(fd, kFileMode) != 0 || !writeAll(fd, raw)) err = sysErr("write", name, errno);
    if (::close(fd) != 0 && !err) err = sysErr("close", name, errno);
  }
  if (err) {
    logger_.Warn("failed to back up corrupt settings", {{"path", name}, {"err", err}});
    return;
  }
  backup_ = name;
}

Settings Store::Snapshot() const {
  std::shared_lock lock(mu_);
  return cur_;
}

uint64_t Store::Revision() const {
  std::shared_lock lock(mu_);
  return rev_;
}

std::pair<Settings, Err> Store::Update(const EditFunc& edit) {
  if (!edit) return {Snapshot(), apperr::New(apperr::Kind::Validation, "config.update", "nil update")};
  std::unique_lock lock(mu_);
  Settings next = cur_;
  if (Err err = edit(next)) return {cur_, err};
  next.Version = kCurrentVersion;
  (void)next.Validate();
  if (Err err = writeAtomic(path_, next)) return {cur_, err};
  cur_ = next;
  ++rev_;
  return {std::move(next), nullptr};
}

std::pair<Settings, Err> Store::Reset() {
  return Update([](Settings& s) -> Err {
    s = Defaults();
    return nullptr;
  });
}

}  // namespace fq::config
