#!/usr/bin/env bash
# The first window, measured from exec on a fresh virtual display, each start
# on an empty home: the window's map; for a repository named on the command
# line, the first frame (the program logs "start.frame"), the moment its
# change rows are drawn ("start.rows") and the moment its start-up loads have
# settled ("start.settled"), each with the CPU time used by then (user+sys of
# the process and of the git children it waited for), which a loaded machine
# moves less than wall time, and the CPU to quiet by kind of thread (the
# interface, the workers, the git children, the GL driver's threads); then the
# memory once idle (from /proc/PID/smaps: all of it, and the program's own
# share, without the mappings of the software GL driver) and the CPU time of
# an idle sample.
#   scripts/first-window.sh [program] [runs]
# Without a repository (FQ_FIRST_WINDOW_REPOS=none) only the empty window is
# measured: its map and its first frame. Otherwise two repositories are measured, each start alternating
# with the desktop peer (git-cola, skipped when it is not installed or with
# FQ_FIRST_WINDOW_PEER=0):
#   wide  one commit of 100,000 files (the generated repository's root import)
#         with 11,000 changes in the work tree; opened as a repository opens
#         the first time, on the Files tab, with its status shown in the
#         Changes count ("rows" is when the status is drawn)
#   deep  the generated 200,000-commit repository of `make bench`, opened on
#         the History tab (Ctrl+3 as soon as the window maps); skipped until
#         scripts/bench.sh has generated it
# The peer has no log: for both programs "quiet" is the first moment after the
# map from which the process and its children, those still running included,
# used no CPU for 500 ms (a child that waits, as a paused log reader does, does
# not hold it back), and its CPU figure is the CPU used by then. Ours is split by kind of thread at
# "settled" too.
# Each start has an empty home, so the GL driver compiles its shaders again
# (the floor draws with none); FQ_FIRST_WINDOW_WARM_SHADERS=1 keeps the
# driver's shader cache across our starts, warmed by one start not measured,
# as a user's second start finds it.
# FQ_FIRST_WINDOW_FLOOR names the floor: a program that opens a plain window
# with the same GL context and prints "frame <wall time in ns>" once its first
# frame is on screen; it is started before each repository's rounds, once
# plain and once with the argument "batch". Unnamed, it is
# scripts/floor-window.c, built for the run, whose "batch" frame draws what a
# frame of text cannot do without (its shaders, compiled at the first draw);
# the goals are measured against that one-batch floor:
#   deep  history rows - the one-batch floor's first frame
#   wide  rows - the later of that frame and the bare status
set -euo pipefail
bin=${1:-build/bench/fernquill}
runs=${2:-3}
data=${FQ_BENCH_DATA:-$(dirname "$bin")/benchdata}
repos=${FQ_FIRST_WINDOW_REPOS:-wide deep}
export GIT_CONFIG_NOSYSTEM=1 LC_ALL=C

if [ "$repos" != none ] && [ ! -f "$data/wide-ready" ]; then
  echo "first-window: generating the wide repository (once)"
  mkdir -p "$data"
  rm -rf "$data/wide"
  git init -q -b main "$data/wide"
  python3 - <<'PY' | git -C "$data/wide" fast-import --quiet
import sys
out = sys.stdout.buffer
def data(b):
    out.write(b"data %d\n" % len(b)); out.write(b); out.write(b"\n")
out.write(b"commit refs/heads/main\nmark :1\n")
out.write(b"author Bench <bench@example.com> 1700000000 +0000\n")
out.write(b"committer Bench <bench@example.com> 1700000000 +0000\n")
data(b"initial import")
paths = [b"d%03d/f%02d" % (d, f) for d in range(1000) for f in range(100)]
for i, p in enumerate(paths):
    content = b"".join(b"big line %d\n" % n for n in range(100000)) if i == 0 else b"file %s\nsecond line\nthird line\n" % p
    out.write(b"M 100644 inline %s\n" % p); data(content)
PY
  git -C "$data/wide" reset -q --hard main
  # The work tree changes of the generated repository: the big file, every
  # tenth file of the first 10,000, and 1,000 untracked files.
  python3 "$(dirname "$0")/bench-changes.py" "$data/wide"
  git -C "$data/wide" status --porcelain=v2 -z >/dev/null
  touch "$data/wide-ready"
fi

# The floor, unless named: the plain window of scripts/floor-window.c, built
# here (it needs only GLFW and GL).
if [ -z "${FQ_FIRST_WINDOW_FLOOR:-}" ]; then
  floor_bin="$(mktemp -d)/floor-window"
  if cc -O2 "$(dirname "$0")/floor-window.c" -o "$floor_bin" -lglfw -lGL 2>/dev/null; then
    export FQ_FIRST_WINDOW_FLOOR="$floor_bin"
  else
    echo "first-window: the floor window did not build; measuring without it"
  fi
fi

exec python3 - "$bin" "$runs" "$data" "$repos" "$(dirname "$0")" <<'PY'
import json, os, re, shutil, signal, statistics, subprocess, sys, tempfile, time
from datetime import datetime

binary, runs, data, repos = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4].split()
sys.path.insert(0, sys.argv[5])
from window_measure import own_threads, start_display
idle = float(os.environ.get("FQ_IDLE_SECONDS", "10"))
tck = os.sysconf("SC_CLK_TCK")
work = tempfile.mkdtemp()
xvfb = None

# The software GL driver's pages: a desktop with a GPU driver maps none of them.
GL_DRIVER = re.compile(r"libLLVM|libgallium|swrast|_dri\.so|/dri/|libglapi|libGLX_mesa|libEGL_mesa|libdrm|"
                       r"libvulkan|libxshmfence|SYSV0|/dev/dri|/memfd:mesa|\[aio\]")

def cleanup():
    if xvfb: xvfb.kill()
    shutil.rmtree(work, ignore_errors=True)

def cpu_ms(pid):
    """User+sys of the process and its waited-for children, in ms."""
    try:
        f = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(f[11]) + int(f[12]) + int(f[13]) + int(f[14])) * 1000 // tck

def thread_cpu(pid):
    """CPU in ms by kind of thread: the interface (the main thread), the GL
    driver's threads, the workers (every other thread, those already ended
    included), and the git children, ended or running; None once the process
    is gone."""
    try:
        k = own_threads(pid)
    except OSError:
        return None
    return {"interface": k["interface"], "workers": k["workers"], "git": k["waited"] + live_children_ms(pid),
            "gl": k["gl"]}

def children(pid):
    out = []
    try:
        for t in os.listdir("/proc/%d/task" % pid):
            out += [int(c) for c in open("/proc/%d/task/%s/children" % (pid, t)).read().split()]
    except OSError:
        pass
    return out

def live_children_ms(pid):
    """CPU in ms of the children still running and of theirs."""
    total = 0
    for c in children(pid):
        total += cpu_ms(c) or 0
        total += live_children_ms(c)
    return total

def tree_cpu_ms(pid):
    own = cpu_ms(pid)
    return None if own is None else own + live_children_ms(pid)

def window_id(pid):
    """The id of a viewable top-level window of the process, or None."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True).stdout.split()
    return out[0] if out else None

def memory(pid):
    total = driver = 0
    path = ""
    for line in open("/proc/%d/smaps" % pid):
        parts = line.split()
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            path = " ".join(parts[5:]) if len(parts) > 5 else ""
        elif parts[0] == "Rss:":
            kb = int(parts[1])
            total += kb
            if GL_DRIVER.search(path): driver += kb
    return total // 1024, (total - driver) // 1024

warm_shaders = os.environ.get("FQ_FIRST_WINDOW_WARM_SHADERS") == "1"

def home_env(tag, ours=False):
    home = os.path.join(work, tag)
    os.makedirs(os.path.join(home, "run"), mode=0o700)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
               XDG_CACHE_HOME=home + "/cache", XDG_STATE_HOME=home + "/state", XDG_RUNTIME_DIR=home + "/run",
               DBUS_SESSION_BUS_ADDRESS="disabled:", GIT_CONFIG_NOSYSTEM="1", LC_ALL="C")
    if ours and warm_shaders: env["MESA_SHADER_CACHE_DIR"] = os.path.join(work, "shaders")
    return home, env

def warm_up(repo, tag):
    """One start of ours, not measured, that leaves the shaders in the cache."""
    home, env = home_env(tag, ours=True)
    p = subprocess.Popen([binary] + ([repo] if repo else []), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 30
    while time.time() < deadline and "start.settled" not in log_marks(home): time.sleep(0.05)
    p.send_signal(signal.SIGTERM)
    try: p.wait(10)
    except subprocess.TimeoutExpired: p.kill(); p.wait()

def log_marks(home):
    """msg -> (wall time in ns, cpuMs) of the start-up marks in the program's logs."""
    marks = {}
    for root, _, files in os.walk(os.path.join(home, "state")):
        for name in files:
            try: lines = open(os.path.join(root, name), errors="replace").read().splitlines()
            except OSError: continue
            for line in lines:
                if '"start.' not in line: continue
                try: rec = json.loads(line)
                except ValueError: continue
                t = datetime.fromisoformat(rec["time"].replace("Z", "+00:00")).timestamp()
                marks.setdefault(rec["msg"], (int(t * 1e9), rec.get("cpuMs")))
    return marks

def run_one(prog, repo, history, tag):
    home, env = home_env(tag, ours=prog == "ours")
    if prog == "ours":
        argv = [binary] + ([repo] if repo else [])
    else:
        argv = ["git-cola", "--repo", repo]
        env["QT_QPA_PLATFORM"] = "xcb"
    start = time.time_ns()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    res = {}
    try:
        deadline = time.time() + 120
        wid = None
        while wid is None and time.time() < deadline:
            wid = window_id(p.pid)
            if wid is None: time.sleep(0.003)
        res["map"] = (time.time_ns() - start) // 1_000_000
        res["mapCPU"] = cpu_ms(p.pid)
        if history and prog == "ours":
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], stderr=subprocess.DEVNULL)
            subprocess.run(["xdotool", "key", "ctrl+3"], stderr=subprocess.DEVNULL)
        # Quiet: no CPU for 500 ms, the children's included. The threads are
        # sampled on the way, for their split at "settled".
        last, since = tree_cpu_ms(p.pid), time.time()
        samples = []
        while time.time() < deadline:
            time.sleep(0.02)
            now = tree_cpu_ms(p.pid)
            if now is None: break
            if prog == "ours": samples.append((time.time_ns(), thread_cpu(p.pid)))
            if now != last:
                last, since = now, time.time()
                continue
            if time.time() - since >= 0.5:
                res["quiet"] = (int(since * 1e9) - start) // 1_000_000
                res["quietCPU"] = now
                res["quietThreads"] = thread_cpu(p.pid)
                break
        if prog == "ours":
            # The empty window logs its first frame only.
            last_mark = "start.settled" if repo else "start.frame"
            wait = time.time() + 60
            while time.time() < wait and last_mark not in log_marks(home): time.sleep(0.05)
            for msg, (t, cpu) in log_marks(home).items():
                res[msg] = ((t - start) // 1_000_000, cpu)
                if msg == "start.settled":
                    res["settledThreads"] = next((k for at, k in samples if at >= t and k), None)
        time.sleep(float(os.environ.get("FQ_SETTLE_SECONDS", "2")))
        res["rss"], res["own"] = memory(p.pid)
        before = cpu_ms(p.pid)
        time.sleep(idle)
        res["idleCPU"] = cpu_ms(p.pid) - before
    finally:
        p.send_signal(signal.SIGTERM)
        try: p.wait(10)
        except subprocess.TimeoutExpired: p.kill(); p.wait()
    return res

def run_floor(prog, tag, args=()):
    """The floor program's map and first drawn frame, in ms from exec."""
    _, env = home_env(tag)
    start = time.time_ns()
    p = subprocess.Popen([prog, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    res = {}
    try:
        deadline = time.time() + 60
        while time.time() < deadline and window_id(p.pid) is None: time.sleep(0.003)
        res["map"] = (time.time_ns() - start) // 1_000_000
        line = p.stdout.readline().split()
        if len(line) == 2 and line[0] == "frame": res["frame"] = (int(line[1]) - start) // 1_000_000
        # What a window with nothing in it costs: its CPU once it is idle.
        time.sleep(0.5)
        res["cpu"] = cpu_ms(p.pid)
    finally:
        p.terminate()
        try: p.wait(10)
        except subprocess.TimeoutExpired: p.kill(); p.wait()
    return res

def kinds_text(k):
    return "interface %d, workers %d, git children %d, GL driver %d ms" % (k["interface"], k["workers"], k["git"], k["gl"])

def fmt(res, key):
    v = res.get(key)
    if v is None: return "—"
    if isinstance(v, tuple): return "%d ms (%s ms CPU)" % v
    return "%d ms" % v

def load():
    return "%.1f" % os.getloadavg()[0]

try:
    xvfb = start_display()
    peer = shutil.which("git-cola") is not None and os.environ.get("FQ_FIRST_WINDOW_PEER", "1") != "0"
    floor_prog = os.environ.get("FQ_FIRST_WINDOW_FLOOR")
    if not repos:
        repos = []
    cases = []
    if "wide" in repos: cases.append(("wide", os.path.join(data, "wide"), False))
    if "deep" in repos:
        if os.path.isdir(os.path.join(data, "repo")) and os.path.exists(os.path.join(data, "ready")):
            cases.append(("deep", os.path.join(data, "repo"), True))
        else:
            print("deep: skipped, scripts/bench.sh has not generated %s/repo yet" % data)
    if not cases: cases.append(("empty", "", False))
    if not peer and cases[0][1]: print("peer: git-cola is not installed or FQ_FIRST_WINDOW_PEER=0; measuring ours alone")
    # git's own time for the status the window waits for, beside each run.
    for name, repo, history in cases:
        if warm_shaders: warm_up(repo, "%s-warm" % name)
        rows = []
        for run in range(runs):
            git_status = None
            if repo:
                t0 = time.time_ns()
                subprocess.run(["git", "-C", repo, "--no-optional-locks", "status", "--porcelain=v2", "--branch", "-z",
                                "--untracked-files=all"], stdout=subprocess.DEVNULL)
                git_status = (time.time_ns() - t0) // 1_000_000
            floor = run_floor(floor_prog, "%s-floor-%d" % (name, run)) if floor_prog else None
            batch = run_floor(floor_prog, "%s-batch-%d" % (name, run), ["batch"]) if floor_prog else None
            ours = run_one("ours", repo, history, "%s-ours-%d" % (name, run))
            theirs = run_one("peer", repo, history, "%s-peer-%d" % (name, run)) if peer and repo else None
            line = "%s run %d (load %s): git status %s ms | " % (name, run + 1, load(), git_status if git_status is not None else "—")
            if floor:
                line += "floor: window %s, first frame %s, CPU %s ms | " % (fmt(floor, "map"), fmt(floor, "frame"), floor.get("cpu", "—"))
            if batch:
                line += "one-batch floor: first frame %s | " % fmt(batch, "frame")
            line += "ours: window %s, " % fmt(ours, "map")
            if repo:
                line += "first frame %s, %s %s, settled %s, quiet %s (%s ms CPU), " % (
                    fmt(ours, "start.frame"), "history rows" if history else "rows",
                    fmt(ours, "start.history" if history else "start.rows"),
                    fmt(ours, "start.settled"), fmt(ours, "quiet"), ours.get("quietCPU", "—"))
                if ours.get("settledThreads"):
                    line += "CPU to settle by thread: %s, " % kinds_text(ours["settledThreads"])
                if ours.get("quietThreads"):
                    line += "CPU to quiet by thread: %s, " % kinds_text(ours["quietThreads"])
            else:
                line += "first frame %s, " % fmt(ours, "start.frame")
            line += "idle memory %d MiB (own %d MiB), CPU in %g s idle %d ms" % (ours["rss"], ours["own"], idle, ours["idleCPU"])
            # The goal's margin: rows after the one-batch floor's first frame (and, for the changes, after the
            # bare status too, whichever came later).
            mark = ours.get("start.history" if history else "start.rows")
            if repo and batch and batch.get("frame") is not None and mark is not None:
                rows_at = mark[0] if isinstance(mark, tuple) else mark
                by_status = not history and git_status is not None and git_status > batch["frame"]
                after = git_status if by_status else batch["frame"]
                line += " | rows %+d ms after %s" % (rows_at - after, "the bare status" if by_status else "the one-batch floor")
            if theirs:
                line += " | git-cola: window %s, quiet %s (%s ms CPU), idle memory %d MiB (own %d MiB)" % (
                    fmt(theirs, "map"), fmt(theirs, "quiet"), theirs.get("quietCPU", "—"), theirs["rss"], theirs["own"])
            print(line, flush=True)
finally:
    cleanup()
PY
