#!/usr/bin/env bash
# Frames while scrolling, on a real window under a fresh virtual display with the machine's GL driver: the
# program opened on a repository and settled, then the mouse wheel turned N steps at 60 a second over a list,
# beside the one-batch floor (scripts/floor-window.c batch: ImGui's shaders, state and vertex layout, an
# atlas-sized texture and 3,000 glyph quads, drawn once a wheel step) turned the same way. For each: the frames
# a second the GL driver counted while the wheel turned, and the CPU of the scroll by kind of thread (the
# interface, the workers, the GL driver's threads, the git children), per frame drawn.
#   scripts/scroll-window.sh [program] [runs] [case...]
# case: history (the 200,000-commit `deep` repository of scripts/bench.sh on the History tab, its rows under
# the wheel) or changes (`wide` of scripts/first-window.sh on the Changes tab, the changes list under the
# wheel); both by default. Program and floor alternate, run by run. FQ_SCROLL_STEPS sets the steps (150).
# FQ_SCROLL_SHOTS=DIR keeps a screenshot of each case's first run after its scroll.
set -euo pipefail
bin=${1:-build/bench/fernquill}
runs=${2:-3}
shift 2 || shift $# || true
cases=${*:-history changes}
data=${FQ_BENCH_DATA:-$(dirname "$bin")/benchdata}
floor_bin="$(mktemp -d)/floor-window"
cc -O2 "$(dirname "$0")/floor-window.c" -o "$floor_bin" -lglfw -lGL
export GIT_CONFIG_NOSYSTEM=1 LC_ALL=C
exec python3 - "$bin" "$runs" "$data" "$floor_bin" "$cases" "$(dirname "$0")" <<'PY'
import os, re, shutil, signal, statistics, subprocess, sys, tempfile, time

binary, runs, data, floor_bin, cases = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5].split()
sys.path.insert(0, sys.argv[6])
from window_measure import own_threads, start_display
steps = int(os.environ.get("FQ_SCROLL_STEPS", "150"))
shots = os.environ.get("FQ_SCROLL_SHOTS", "")
tck = os.sysconf("SC_CLK_TCK")
work = tempfile.mkdtemp()
xvfb = None
PERIOD = 0.1

def stat(path):
    return open(path).read().rsplit(")", 1)[1].split()

def tree_ms(pid):
    """User+sys in ms of the process, the children it waited for and those still running."""
    try:
        f = stat("/proc/%d/stat" % pid)
    except OSError:
        return 0
    total = (int(f[11]) + int(f[12]) + int(f[13]) + int(f[14])) * 1000 // tck
    try:
        for t in os.listdir("/proc/%d/task" % pid):
            for c in open("/proc/%d/task/%s/children" % (pid, t)).read().split():
                total += tree_ms(int(c))
    except OSError:
        pass
    return total

def kinds(pid):
    k = own_threads(pid)
    return {"interface": k["interface"], "gl": k["gl"], "workers": k["workers"], "git": tree_ms(pid) - k["own"]}

def quiet(pid, still=0.5, limit=120):
    last, since, end = tree_ms(pid), time.time(), time.time() + limit
    while time.time() < end:
        time.sleep(0.02)
        now = tree_ms(pid)
        if now != last: last, since = now, time.time()
        elif time.time() - since >= still: return

def window_id(pid, limit=120):
    end = time.time() + limit
    while time.time() < end:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                             text=True).stdout.split()
        if out: return out[0]
        time.sleep(0.01)
    raise SystemExit("scroll-window: no window")

def marks(home):
    seen = set()
    for root, _, files in os.walk(os.path.join(home, "state")):
        for name in files:
            try: text = open(os.path.join(root, name), errors="replace").read()
            except OSError: continue
            for m in re.finditer(r'"msg":"(start\.[a-z]+)"', text): seen.add(m.group(1))
    return seen

def env_for(tag):
    home = os.path.join(work, tag)
    os.makedirs(os.path.join(home, "run"), mode=0o700)
    hud = os.path.join(home, "hud")
    os.makedirs(hud)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
               XDG_CACHE_HOME=home + "/cache", XDG_STATE_HOME=home + "/state", XDG_RUNTIME_DIR=home + "/run",
               DBUS_SESSION_BUS_ADDRESS="disabled:", GIT_CONFIG_NOSYSTEM="1", LC_ALL="C",
               # The driver counts the frames it shows, drawing nothing of its own.
               GALLIUM_HUD="fps", GALLIUM_HUD_VISIBLE="false", GALLIUM_HUD_PERIOD=str(PERIOD), GALLIUM_HUD_DUMP_DIR=hud)
    return home, env, os.path.join(hud, "fps")

def fps_values(path):
    try: return [float(v) for v in open(path).read().split()]
    except OSError: return []

def scroll(pid, wid, at, hud, shot=None):
    subprocess.run(["xdotool", "mousemove", "--window", wid, str(at[0]), str(at[1])])
    quiet(pid)
    before, done, t0 = kinds(pid), len(fps_values(hud)), time.time()
    subprocess.run(["xdotool", "click", "--repeat", str(steps), "--delay", str(1000 // 60), "5"])
    quiet(pid, still=0.3)
    after = kinds(pid)
    # A dumped value is the rate over the period before it; the last one of a burst may cover idle time.
    fps = fps_values(hud)[done:]
    frames = sum(fps) * PERIOD
    if shot: subprocess.run(["import", "-window", wid, shot], stderr=subprocess.DEVNULL)
    spent = {k: after[k] - before[k] for k in after}
    return {"fps": statistics.median(fps[:-1] or fps or [0]), "frames": frames, "cpu": spent}

def stop(p):
    p.send_signal(signal.SIGTERM)
    try: p.wait(10)
    except subprocess.TimeoutExpired: p.kill(); p.wait()

def ours(repo, key, tag, at, shot):
    home, env, hud = env_for(tag)
    p = subprocess.Popen([binary, repo], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = window_id(p.pid)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "key", key], stderr=subprocess.DEVNULL)
        end = time.time() + 120
        while time.time() < end and "start.settled" not in marks(home): time.sleep(0.05)
        quiet(p.pid, still=1.0)
        return scroll(p.pid, wid, at, hud, shot)
    finally:
        stop(p)

def floor(tag, at):
    _, env, hud = env_for(tag)
    p = subprocess.Popen([floor_bin, "batch"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return scroll(p.pid, window_id(p.pid), at, hud)
    finally:
        stop(p)

def per_frame(r):
    n = max(r["frames"], 1)
    c = r["cpu"]
    return "%.1f fps, %.0f frames, CPU a frame %.1f ms (interface %.1f, GL driver %.1f, workers %.1f; git %.1f)" % (
        r["fps"], r["frames"], (c["interface"] + c["gl"] + c["workers"]) / n, c["interface"] / n, c["gl"] / n,
        c["workers"] / n, c["git"] / n)

try:
    xvfb = start_display()
    # The repository, the key that shows its tab, and a point over the list.
    table = {"history": (os.path.join(data, "repo"), "ctrl+3", (380, 450)),
             "changes": (os.path.join(data, "wide"), "ctrl+2", (380, 450))}
    for name in cases:
        repo, key, at = table[name]
        if not os.path.isdir(repo):
            print("%s: skipped, %s is missing (scripts/bench.sh and scripts/first-window.sh make it)" % (name, repo))
            continue
        ratios = []
        for run in range(runs):
            shot = os.path.join(shots, "%s.png" % name) if shots and run == 0 else None
            pair = [("floor", lambda: floor("%s-floor-%d" % (name, run), at)),
                    ("ours", lambda: ours(repo, key, "%s-ours-%d" % (name, run), at, shot))]
            if run % 2: pair.reverse()
            got = {k: fn() for k, fn in pair}
            own = lambda r: sum(r["cpu"][k] for k in ("interface", "gl", "workers")) / max(r["frames"], 1)
            ratios.append(own(got["ours"]) / max(own(got["floor"]), 0.001))
            print("%s run %d (load %.1f): ours %s | floor %s | ratio %.2f" % (
                name, run + 1, os.getloadavg()[0], per_frame(got["ours"]), per_frame(got["floor"]), ratios[-1]),
                flush=True)
        print("%s: CPU a frame against the floor's, median of the runs' ratios %.2f" % (name, statistics.median(ratios)))
finally:
    if xvfb: xvfb.kill()
    shutil.rmtree(work, ignore_errors=True)
PY
