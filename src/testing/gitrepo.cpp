// Throw-away git repositories for tests.
#include "testing/gitrepo.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Runs git and a few helper tools as child processes in temporary folders, away from the
// configuration of whoever runs the tests. Each repository fixture keeps its own environment
// entries; Try lays them over the process environment, and runProcess spawns the command, feeds it
// and collects what it prints. GitIn and Commit turn a non-zero exit into a test failure, while
// Try leaves the judgement to its caller. The process environment is changed once, by the first
// fixture, and can be pointed at one fixture for a while by ProcessGitEnv.
extern char** environ;

namespace fq::testing {

namespace {

// 2024-01-02 03:04:05 UTC, then one minute per commit.
constexpr long kBaseTime = 1704164645;

// The "@" makes git read the number as seconds since the epoch. Tick 2 gives 1704164645 + 120, so
// "@1704164765 +0000".
std::string dateAt(int tick) { return "@" + std::to_string(kBaseTime + 60L * tick) + " +0000"; }

// Runs a program with the given environment, feeding `input` and collecting
// both outputs. Kept apart from the git package so tests of the runner do not
// rest on the runner.
GitOutput runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& dir, const std::string& input) {
  ::signal(SIGPIPE, SIG_IGN);
  GitOutput res;
  // Index 0 is the read end, 1 the write end. O_CLOEXEC keeps all six out of the child: holding
  // in[1] itself, it would never see its input end. The dup2 copies below lack that flag and so
  // survive as 0, 1 and 2.
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
    res.Exit = -1;
    res.Stderr = "pipe failed";
    return res;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // An ignored signal stays ignored across exec, so SIGPIPE, ignored above to get a write error
  // instead of a dead test process, goes back to its default in the child.
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  // Both arrays borrow the strings of argv and env, which outlive the spawn call, and must end
  // with a null pointer.
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, a[0], &fa, &attr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends are closed in the parent by now; a write end still open here would keep the
  // reads below from ever reaching end of file.
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    res.Exit = -1;
    // posix_spawnp returns the error number as its result, so the text comes from rc and not from
    // errno.
    res.Stderr = std::strerror(rc);
    return res;
  }
  size_t off = 0;
  int fin = in[1], fout = out[0], ferr = err[0];
  // Without input the child sees end of file at once instead of waiting for data.
  if (input.empty()) {
    ::close(fin);
    fin = -1;
  }
  char buf[65536];
  // Both outputs are drained side by side: a child blocked on a full stderr pipe would never
  // finish the stdout that a one-by-one reader waits for. The loop ends when both are closed, even
  // with input left over.
  while (fout >= 0 || ferr >= 0) {
    pollfd fds[3];
    int n = 0;
    // Each pipe's slot in fds, or -1 once it is closed. Slots shift: with stdout closed, stderr
    // moves from slot 1 to slot 0.
    int io = -1, ie = -1, ii = -1;
    if (fout >= 0) fds[io = n++] = {fout, POLLIN, 0};
    if (ferr >= 0) fds[ie = n++] = {ferr, POLLIN, 0};
    if (fin >= 0) fds[ii = n++] = {fin, POLLOUT, 0};
    if (::poll(fds, n, -1) < 0) continue;
    // Any event leads to a read, not just POLLIN: a hang-up without data shows as POLLHUP, and the
    // read then returns 0, which closes the pipe.
    if (io >= 0 && fds[io].revents) {
      ssize_t r = ::read(fout, buf, sizeof buf);
      if (r > 0) res.Stdout.append(buf, r); else { ::close(fout); fout = -1; }
    }
    if (ie >= 0 && fds[ie].revents) {
      ssize_t r = ::read(ferr, buf, sizeof buf);
      if (r > 0) res.Stderr.append(buf, r); else { ::close(ferr); ferr = -1; }
    }
    if (ii >= 0 && fds[ii].revents) {
      ssize_t w = ::write(fin, input.data() + off, std::min<size_t>(input.size() - off, 65536));
      if (w > 0) off += w;
      // Closing after the last byte tells the child that its input is complete. A failed write, as
      // when the child has closed its input, drops the rest without failing the run.
      if (w <= 0 || off >= input.size()) { ::close(fin); fin = -1; }
    }
  }
  if (fin >= 0) ::close(fin);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code and reports -1, the same value as a failed pipe or
  // spawn; only the latter two put their own text in Stderr.
  res.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return res;
}

// Entries that isolate git in `home`; the fixture's own and the process's.
std::vector<std::string> isolatingEnv(const std::filesystem::path& home, const std::filesystem::path& ceiling) {
  // GIT_CONFIG_GLOBAL must name the file that writeHome fills. The dates are those of tick 0;
  // Commit overrides them for each commit.
  return {
      "HOME=" + home.string(),
      "XDG_CONFIG_HOME=" + (home / ".config").string(),
      "GIT_CONFIG_NOSYSTEM=1",
      "GIT_CONFIG_GLOBAL=" + (home / ".gitconfig").string(),
      // Keeps the parent repository of the temp folder (if any) out of reach.
      "GIT_CEILING_DIRECTORIES=" + ceiling.string(),
      "LC_ALL=C",
      "LANG=C",
      "GIT_AUTHOR_NAME=Test Author",
      "GIT_AUTHOR_EMAIL=author@example.com",
      "GIT_COMMITTER_NAME=Test Committer",
      "GIT_COMMITTER_EMAIL=committer@example.com",
      "GIT_AUTHOR_DATE=" + dateAt(0),
      "GIT_COMMITTER_DATE=" + dateAt(0),
      "GIT_TERMINAL_PROMPT=0",
  };
}

void writeHome(const std::filesystem::path& home) {
  std::filesystem::create_directories(home / ".config");
  WriteFile(home / ".gitconfig",
            "[user]\n\tname = Test Author\n\temail = author@example.com\n"
            "[init]\n\tdefaultBranch = main\n[core]\n\tautocrlf = false\n");
}

// Variables naming a repository, which must not leak from whoever runs the tests.
constexpr const char* kRepoVars[] = {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR",
                                     "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES"};

// Splits at the first '=' only, so a value may contain more of them. An existing variable is
// overwritten.
void setEntries(const std::vector<std::string>& entries) {
  for (const auto& e : entries) {
    auto eq = e.find('=');
    ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
}

// Code under test that starts git itself (services, scanners) inherits the
// process environment. It gets a home of the process's own, made once, that
// no fixture writes to: never the user's configuration, never a fixture's.
void isolateProcess() {
  static std::once_flag once;
  // Each GitRepo constructor comes through here; the first does the work, and a concurrent one
  // waits until it is done.
  std::call_once(once, [] {
    static TempDir processHome;  // lives until exit, then removed
    writeHome(processHome.path());
    setEntries(isolatingEnv(processHome.path(), processHome.path()));
    // These would outrank the folder git is started in and send its commands to another
    // repository.
    for (const char* v : kRepoVars) ::unsetenv(v);
  });
}

// The folder that keeps this binary's templates: named after the binary's
// path, size and modification time, so a rebuilt binary (whose templates may
// be built differently) never reads an older one's.
std::filesystem::path templateFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  struct stat st {};
  if (ec || ::stat(exe.c_str(), &st) != 0) std::abort();
  std::string key = exe.string() + ":" + std::to_string(st.st_size) + ":" +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  // The user id keeps users who share a temp folder apart.
  return std::filesystem::temp_directory_path() /
         ("fq-test-templates-" + std::to_string(::getuid())) /
         (exe.filename().string() + "-" + std::to_string(std::hash<std::string>{}(key)));
}

}  // namespace

GitRepo::GitRepo() {
  isolateProcess();
  root_ = tmp_.path() / "repo";
  home_ = tmp_.path() / "home";
  std::filesystem::create_directories(root_);
  // With the ceiling one level above repo, git's upward search for a repository never enters the
  // temp folder or its parents. home_ must be set by now, as the entries contain its path.
  env_ = isolatingEnv(home_, tmp_.path());
  writeHome(home_);
}

void GitRepo::Init(const std::string& branch) { GitIn(root_, {"init", "-q", "-b", branch}); }

void GitRepo::InitBare(const std::string& branch) { GitIn(root_, {"init", "-q", "--bare", "-b", branch}); }

void GitRepo::FromTemplate(const std::string& name, const std::function<void(GitRepo&)>& build) {
  namespace fs = std::filesystem;
  const fs::path made = templateFolder() / name;
  // The marker arrives together with the whole folder through the rename below, so its presence
  // means the template is complete.
  if (!fs::exists(made / "done")) {
    GitRepo t;
    build(t);
    // Built aside and renamed into place: processes of the same binary run in
    // parallel, and each either sees a whole template or builds its own.
    fs::create_directories(made.parent_path());
    // The process id keeps parallel builders apart; remove_all clears what an earlier process with
    // the same id may have left.
    const fs::path aside = made.parent_path() / (name + ".tmp-" + std::to_string(::getpid()));
    fs::remove_all(aside);
    fs::create_directories(aside);
    // Symbolic links are copied as links, since a repository may contain them as content.
    fs::copy(t.root_, aside / "repo", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    WriteFile(aside / "tick", std::to_string(t.tick_));
    WriteFile(aside / "done", "");
    std::error_code ec;
    // Renaming onto a folder that already has files fails, which is how the first finisher wins.
    fs::rename(aside, made, ec);
    if (ec) fs::remove_all(aside, ec);  // another process was first; its copy serves
  }
  // Whatever the fixture already had in its folder is dropped, so this belongs before any other
  // setup.
  fs::remove_all(root_);
  fs::copy(made / "repo", root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // A template made with three commits stores 3, so the next Commit here gets tick 4, 240 seconds
  // after the base time.
  tick_ = std::stoi(ReadFile(made / "tick"));
}

ProcessGitEnv::ProcessGitEnv(const GitRepo& repo) {
  for (const auto& e : repo.Env()) {
    std::string name = e.substr(0, e.find('='));
    const char* old = std::getenv(name.c_str());
    // The value is copied because setenv may invalidate the pointer getenv gave. nullopt marks a
    // variable that was not set, which the destructor must unset rather than make empty.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  // The environment is shared by all threads, so none should be reading it while it is changed
  // here or put back.
  setEntries(repo.Env());
}

ProcessGitEnv::~ProcessGitEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else ::unsetenv(it->first.c_str());
  }
}

void GitRepo::Write(const std::string& rel, const std::string& content) const {
  WriteFile(root_ / rel, content);
}

std::string GitRepo::Read(const std::string& rel) const { return ReadFile(root_ / rel); }

GitOutput GitRepo::Try(std::vector<std::string> args, const std::string& input,
                       const std::filesystem::path& dir, const std::vector<std::string>& extraEnv) const {
  std::vector<std::string> argv = {"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  // Order sets the rank: process environment, then the fixture's entries, then those of this call.
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), env_.begin(), env_.end());
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // The last entry of a name wins, as the runner does it.
  std::vector<std::string> uniq;
  std::vector<std::string> names;
  // Walks backwards and keeps the first sighting of each name, then restores the order: A=1, B=2,
  // A=3 becomes B=2, A=3.
  for (auto it = env.rbegin(); it != env.rend(); ++it) {
    std::string name = it->substr(0, it->find('='));
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    uniq.push_back(*it);
  }
  env.assign(uniq.rbegin(), uniq.rend());
  return runProcess(argv, env, (dir.empty() ? root_ : dir).string(), input);
}

std::string GitRepo::GitIn(const std::filesystem::path& dir, std::vector<std::string> args) const {
  // Built before args is moved away, for the failure message.
  std::string cmd;
  for (const auto& a : args) cmd += " " + a;
  GitOutput out = Try(std::move(args), {}, dir);
  // ADD_FAILURE records the failure and goes on, so the caller still gets whatever was printed,
  // possibly nothing.
  if (out.Exit != 0) ADD_FAILURE() << "git" << cmd << " failed (" << out.Exit << "): " << out.Stderr;
  return out.Stdout;
}

std::string GitRepo::Git(std::initializer_list<std::string> args) const {
  return GitIn(root_, std::vector<std::string>(args));
}

std::string GitRepo::Commit(const std::string& message) {
  // Counted up first, so the first commit of a fresh fixture is dated one minute after the base
  // time.
  ++tick_;
  GitIn(root_, {"add", "-A"});
  // The dates go in as extra entries because those outrank the fixture's fixed ones. --allow-empty
  // lets a commit succeed with nothing changed.
  GitOutput out = Try({"commit", "-q", "--allow-empty", "-m", message}, {}, {},
                      {"GIT_AUTHOR_DATE=" + dateAt(tick_), "GIT_COMMITTER_DATE=" + dateAt(tick_)});
  if (out.Exit != 0) ADD_FAILURE() << "git commit failed: " << out.Stderr;
  return Head();
}

std::string GitRepo::CommitFile(const std::string& rel, const std::string& content,
                                const std::string& message) {
  Write(rel, content);
  return Commit(message);
}

std::string GitRepo::Head() const {
  // In a repository without commits rev-parse fails, which GitIn records as a test failure.
  std::string h = GitIn(root_, {"rev-parse", "HEAD"});
  while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
  return h;
}

GitOutput RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                     const std::string& input) {
  // No fixture's entries are added; the isolation made by isolateProcess applies only once some
  // GitRepo has been constructed.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return runProcess(argv, env, dir.string(), input);
}

namespace {

void mustRun(const std::vector<std::string>& argv, const std::string& input = {}) {
  GitOutput out = RunProgram(argv, {}, input);
  if (out.Exit != 0) ADD_FAILURE() << argv.front() << " failed (" << out.Exit << "): " << out.Stderr;
}

}  // namespace

SigningKeys::SigningKeys() {
  namespace fs = std::filesystem;
  const fs::path gnupg = tmp_ / "gnupg";
  fs::create_directories(gnupg);
  // GnuPG warns about a home folder that others can access.
  fs::permissions(gnupg, fs::perms::owner_all, fs::perm_options::replace);
  // %no-protection makes a key without a passphrase; otherwise gpg would ask for one, and nobody
  // is there to answer.
  mustRun({"gpg", "--homedir", gnupg.string(), "--batch", "--gen-key"},
          "%no-protection\nKey-Type: EDDSA\nKey-Curve: ed25519\nKey-Usage: sign\nName-Real: Test Signer\n"
          "Name-Email: " + email_ + "\nExpire-Date: 0\n%commit\n");
  const fs::path wrapper = tmp_ / "gpg-wrapper";
  // gpg.program names a program without arguments, so the wrapper adds --homedir and passes git's
  // own arguments on unchanged.
  WriteFile(wrapper, "#!/bin/sh\nexec gpg --homedir '" + gnupg.string() + "' \"$@\"\n");
  fs::permissions(wrapper, fs::perms::owner_all, fs::perm_options::replace);

  const fs::path key = tmp_ / "ssh_key";
  mustRun({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", email_, "-f", key.string()});
  const fs::path other = tmp_ / "other_key";
  mustRun({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "other@example.com", "-f", other.string()});
  // Each line of such a file is an identity followed by a public key.
  WriteFile(tmp_ / "allowed_signers", email_ + " " + ReadFile(key.string() + ".pub"));
  WriteFile(StrangerSigners(), "other@example.com " + ReadFile(other.string() + ".pub"));
}

// Runs before tmp_ is destroyed, while the home folder that leads to the agent still exists. The
// outcome is ignored, as there may be no agent to stop.
SigningKeys::~SigningKeys() {
  (void)RunProgram({"gpgconf", "--homedir", (tmp_ / "gnupg").string(), "--kill", "all"});
}

void SigningKeys::UseGPG(const GitRepo& repo) const {
  // Stored in the repository's own configuration, so the repository must be initialized first and
  // these keys must outlive its use.
  repo.Git({"config", "gpg.program", (tmp_ / "gpg-wrapper").string()});
  repo.Git({"config", "user.signingkey", email_});
}

void SigningKeys::UseSSH(const GitRepo& repo, const std::filesystem::path& allowed) const {
  repo.Git({"config", "gpg.format", "ssh"});
  repo.Git({"config", "user.signingkey", (tmp_ / "ssh_key").string()});
  repo.Git({"config", "gpg.ssh.allowedSignersFile", (allowed.empty() ? tmp_ / "allowed_signers" : allowed).string()});
}

}  // namespace fq::testing
