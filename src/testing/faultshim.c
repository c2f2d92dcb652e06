// A library tests preload into git to make one git process die or find its disk full at a chosen moment.
//
// The process environment names a fault file (FQ_GIT_FAULT); while it exists, the first git process that
// reaches the moment it describes claims it (renames it to "<file>.fired") and fails there. Every other git,
// and every git once the file is gone, runs untouched. The file holds "key value" lines:
//   on     write | open | rename | unlink | point   what git does at the moment
//   path   text the path git names must contain (any path for "point" when empty)
//   after  write: the bytes git may write to matching files first; open, rename, unlink: the matching call
//          (from 1) that fails, after it took effect (kill) or in its place (enospc); point: the write point
//          (from 1), counted over every git
//   do     kill | enospc | count   git is killed with SIGKILL, or its writes to files fail with ENOSPC from
//                                  then on (as on a full disk), an unlink with EIO; count only counts the
//                                  write points
//   pid    a process killed with git (the program that started it), optional
//
// A write point is a write to a regular file, an open that may create one, or a rename, in any process
// that carries the library. Their number since the fault file was written is kept in "<file>.count" (eight
// bytes every process maps), so the Nth point is the same moment whichever git reaches it; with "count"
// each point is also logged to "<file>.log" as "<kind> <path>". At a point that fires, a kill lets half of
// a write through (the create or the rename takes effect) and kills git; ENOSPC fails the call itself (a
// create leaves no file) and every later write of that git.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FDS 1024

// The mode argument of the open family, which is there only when a file may be
// created; a macro, since only the function itself can read its own variadic part.
#define OPEN_MODE(flags, mode)                \
  mode_t mode = 0;                            \
  if ((flags) & (O_CREAT | O_TMPFILE)) {      \
    va_list ap_;                              \
    va_start(ap_, flags);                     \
    mode = (mode_t)va_arg(ap_, int);          \
    va_end(ap_);                              \
  }

static int armed;
static char file[4096];
static char on[16];
static char match[1024];
static char action[16];
static long long after;
static long long seen;
static pid_t alsoKill;
static int full;
static unsigned char tracked[MAX_FDS];
static long long* points;  // shared by every process of the run; null unless "point" or "count"
static int logFd = -1;

static ssize_t (*realWrite)(int, const void*, size_t);
static int (*realOpen)(const char*, int, ...);
static int (*realOpenat)(int, const char*, int, ...);
static int (*realRename)(const char*, const char*);
static int (*realUnlink)(const char*);
static int (*realUnlinkat)(int, const char*, int);

static void load(void) {
  realWrite = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  realOpenat = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
  realRename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  realUnlink = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  realUnlinkat = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
  const char* name = getenv("FQ_GIT_FAULT");
  if (!name || !*name || strlen(name) >= sizeof file - 8) return;
  FILE* f = fopen(name, "r");
  if (!f) return;
  snprintf(file, sizeof file, "%s", name);
  char line[1200];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\n")] = 0;
    char* value = strchr(line, ' ');
    if (!value) continue;
    *value++ = 0;
    if (!strcmp(line, "on")) snprintf(on, sizeof on, "%s", value);
    else if (!strcmp(line, "path")) snprintf(match, sizeof match, "%s", value);
    else if (!strcmp(line, "after")) after = atoll(value);
    else if (!strcmp(line, "do")) snprintf(action, sizeof action, "%s", value);
    else if (!strcmp(line, "pid")) alsoKill = (pid_t)atol(value);
  }
  fclose(f);
  const int byPoint = !strcmp(on, "point") || !strcmp(action, "count");
  armed = on[0] != 0 && (match[0] != 0 || byPoint);
  if (!armed || !byPoint) return;
  char path[4200];
  snprintf(path, sizeof path, "%s.count", file);
  const int fd = realOpen(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    armed = 0;
    return;
  }
  void* map = mmap(NULL, sizeof(long long), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) {
    armed = 0;
    return;
  }
  points = (long long*)map;
  if (!strcmp(action, "count")) {
    snprintf(path, sizeof path, "%s.log", file);
    logFd = realOpen(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  }
}

__attribute__((constructor)) static void init(void) { load(); }

// Only one git may fail: the one whose rename of the fault file succeeds.
static int claim(void) {
  if (!armed) return 0;
  armed = 0;
  char fired[4200];
  snprintf(fired, sizeof fired, "%s.fired", file);
  return realRename(file, fired) == 0;
}

static void die(void) {
  if (alsoKill > 0) kill(alsoKill, SIGKILL);
  raise(SIGKILL);
  _exit(137);
}

// Fires the claimed fault; returns only for "enospc".
static void fire(void) {
  if (!strcmp(action, "kill")) die();
  full = 1;
}

enum { None, Fires };

// One write point passed: counted, logged when counting, and whether it is
// the one that fails (claimed). `path` names the file (null: read from fd).
static int point(const char* kind, const char* path, int fd) {
  if (!points || !armed) return None;
  char named[2048];
  if (!path) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = readlink(link, named, sizeof named - 1);
    named[len > 0 ? len : 0] = 0;
    path = named;
  }
  if (match[0] && !strstr(path, match)) return None;
  const long long n = __atomic_add_fetch(points, 1, __ATOMIC_SEQ_CST);
  if (!strcmp(action, "count")) {
    if (logFd >= 0) {
      char line[2200];
      const int len = snprintf(line, sizeof line, "%s %s\n", kind, path);
      if (len > 0) (void)!realWrite(logFd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
    }
    return None;
  }
  return n == after && claim() ? Fires : None;
}

static int regularFile(int fd) {
  struct stat sb;
  return fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
}

static void track(int fd, const char* path) {
  if (fd >= 0 && fd < MAX_FDS) tracked[fd] = armed && !strcmp(on, "write") && path && strstr(path, match);
}

// Opens that create: the lock files and new files git makes.
static int afterOpen(int fd, const char* path, int flags) {
  track(fd, path);
  const int creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  if (fd >= 0 && points && creates && regularFile(fd) && point("create", path, fd) == Fires) {
    if (!strcmp(action, "kill")) die();
    full = 1;
    close(fd);
    if (path && (flags & O_EXCL)) unlink(path);
    errno = ENOSPC;
    return -1;
  }
  if (points) return fd;
  if (fd < 0 || !armed || strcmp(on, "open") || !(flags & O_CREAT) || !path || !strstr(path, match)) return fd;
  if (++seen < after || !claim()) return fd;
  fire();
  close(fd);
  errno = ENOSPC;
  return -1;
}

int open(const char* path, int flags, ...) {
  if (!realOpen) load();
  OPEN_MODE(flags, mode);
  return afterOpen(realOpen(path, flags, mode), path, flags);
}

int open64(const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  return open(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  if (!realOpenat) load();
  OPEN_MODE(flags, mode);
  return afterOpen(realOpenat(dir, path, flags, mode), path, flags);
}

int openat64(int dir, const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  return openat(dir, path, flags, mode);
}

ssize_t write(int fd, const void* buf, size_t n) {
  if (!realWrite) load();
  if (full && regularFile(fd)) {
    errno = ENOSPC;
    return -1;
  }
  if (points) {
    if (!armed || !regularFile(fd) || point("write", NULL, fd) != Fires) return realWrite(fd, buf, n);
    if (!strcmp(action, "kill")) {
      if (n > 1) (void)!realWrite(fd, buf, n / 2);
      die();
    }
    full = 1;
    errno = ENOSPC;
    return -1;
  }
  if (fd < 0 || fd >= MAX_FDS || !tracked[fd] || !armed) return realWrite(fd, buf, n);
  const long long room = after - seen;
  if ((long long)n <= room) {
    ssize_t w = realWrite(fd, buf, n);
    if (w > 0) seen += w;
    return w;
  }
  if (!claim()) return realWrite(fd, buf, n);
  ssize_t w = 0;
  if (room > 0) w = realWrite(fd, buf, (size_t)room);
  fire();
  if (w > 0) return w;
  errno = ENOSPC;
  return -1;
}

int rename(const char* from, const char* to) {
  if (!realRename) load();
  if (points) {
    if (point("rename", to, -1) != Fires) return realRename(from, to);
    if (!strcmp(action, "kill")) {
      (void)!realRename(from, to);
      die();
    }
    full = 1;
    errno = ENOSPC;
    return -1;
  }
  if (!armed || strcmp(on, "rename") || !to || !strstr(to, match) || ++seen < after || !claim()) {
    return realRename(from, to);
  }
  if (!strcmp(action, "kill")) {
    int r = realRename(from, to);
    (void)r;
    die();
  }
  full = 1;
  errno = ENOSPC;
  return -1;
}

// A file git removes (not a folder): whether it is the counted one.
static int atUnlink(const char* path) {
  return armed && !strcmp(on, "unlink") && path && strstr(path, match) && ++seen >= after && claim();
}

// After the counted removal (done first when git is to be killed): git is
// killed, or the removal is refused.
static int unlinkFault(void) {
  if (!strcmp(action, "kill")) die();
  full = 1;
  errno = EIO;
  return -1;
}

int unlink(const char* path) {
  if (!realUnlink) load();
  if (!atUnlink(path)) return realUnlink(path);
  if (!strcmp(action, "kill")) (void)realUnlink(path);
  return unlinkFault();
}

int unlinkat(int dir, const char* path, int flags) {
  if (!realUnlinkat) load();
  if ((flags & AT_REMOVEDIR) || !atUnlink(path)) return realUnlinkat(dir, path, flags);
  if (!strcmp(action, "kill")) (void)realUnlinkat(dir, path, flags);
  return unlinkFault();
}

int close(int fd) {
  static int (*realClose)(int);
  if (!realClose) realClose = (int (*)(int))dlsym(RTLD_NEXT, "close");
  if (fd >= 0 && fd < MAX_FDS) tracked[fd] = 0;
  return realClose(fd);
}
