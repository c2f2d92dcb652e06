# What scripts/first-window.sh and scripts/scroll-window.sh share: a virtual
# display of their own and the names of the software GL driver's threads.
import os
import re
import subprocess

# Mesa's own threads (llvmpipe's rasterisers and the gallium and GLX helpers
# it starts). Mesa names its queue threads after the process,
# "<name>:<queue>"; none of the program's own threads has a colon in its name.
GL_THREAD = re.compile(r"^(llvmpipe|lp:|gallium|gdrv|glsl|disk\$|shdr|radeon|si_|u_queue|mesa)|:")


def start_display():
    """Starts Xvfb on a free display, points DISPLAY at it; the server's process."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    num = b""
    while not num.endswith(b"\n"):
        b = os.read(r, 1)
        if not b: break
        num += b
    os.close(r)
    os.environ["DISPLAY"] = ":" + num.decode().strip()
    return xvfb


def own_threads(pid):
    """CPU in ms of the process's own threads by kind: the interface (the main
    thread), the GL driver's threads and the workers (every other thread, those
    already ended included), with the CPU of the children it waited for; raises
    OSError once the process is gone."""
    tck = os.sysconf("SC_CLK_TCK")
    f = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    own = (int(f[11]) + int(f[12])) * 1000 // tck
    ui = gl = 0
    for t in os.listdir("/proc/%d/task" % pid):
        try:
            raw = open("/proc/%d/task/%s/stat" % (pid, t)).read()
        except OSError:
            continue
        name = raw[raw.index("(") + 1:raw.rindex(")")]
        g = raw.rsplit(")", 1)[1].split()
        ms = (int(g[11]) + int(g[12])) * 1000 // tck
        if int(t) == pid: ui = ms
        elif GL_THREAD.search(name): gl += ms
    return {"interface": ui, "gl": gl, "workers": max(own - ui - gl, 0), "own": own,
            "waited": (int(f[13]) + int(f[14])) * 1000 // tck}
