#!/usr/bin/env bash
# Runs the benchmark: generates (once) a large repository, then prints each
# performance goal's measurement beside the bare git command, with the ratios.
#   scripts/bench.sh [build-folder] [GROUP[,GROUP...]]
# GROUP: diff status history branches detail detailpane frames panels doctor workbench stage push split conflict blame
# stashes bisect files ai forge settings palette workspace list.
# A run of every group (no GROUP) writes the README's figures table from its
# own rows, with its date, commit and load; FQ_BENCH_README=1 makes a run of
# some groups write it too, the groups it did not run marked so.
set -euo pipefail
build=${1:-build/bench}
shift || true
data="$build/benchdata"
repo="$data/repo"
src="$(cd "$(dirname "$0")/.." && pwd)"
readme=${FQ_BENCH_README:-}
[ $# -eq 0 ] && readme=1
commit="$(git -C "$src" rev-parse --short=12 HEAD)"
# The README is left out: this script writes its table.
[ -n "$(git -C "$src" status --porcelain --untracked-files=no -- . ':!README.md')" ] && commit="$commit with uncommitted changes"
export HOME="$data/home" XDG_CONFIG_HOME="$data/home/.config" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C
mkdir -p "$XDG_CONFIG_HOME"

# The rows of a run as the README's table: every group of the run with its
# rows, every group not run marked so, under the run's date, commit and load.
table() {
  python3 - "$1" "$2" "$3" "$4" "$src/README.md" "$readme" <<'PY'
import sys
rows_path, started, commit, load, readme, write = sys.argv[1:7]
order = ["diff", "status", "history", "branches", "detail", "detailpane", "frames", "panels", "doctor", "workbench", "stage", "push", "split", "conflict", "blame", "stashes", "bisect", "files", "ai", "forge", "settings", "palette", "workspace"]
ran, rows = [], []
for line in open(rows_path, encoding="utf-8"):
    f = line.rstrip("\n").split("\t")
    if f[0] == "group": ran.append(f[1])
    elif f[0] == "row": rows.append(f[1:])
def fig(v, unit):
    v = float(v)
    if unit == "ms CPU" or unit == "ms":
        return "%.2f s" % (v / 1000) if v >= 10000 else "%.1f ms" % v
    if unit == "areas": return "%.2f %s" % (v, unit)
    return "%.1f %s" % (v, unit)
out = ["<!-- bench table: written by scripts/bench.sh; do not edit -->",
       "Run of %s, commit %s, load average %s (1, 5, 15 minutes) at the start and at the end; groups run: %s." %
       (started, commit, load, ", ".join(ran) or "none"), "",
       "| Group | Goal: what the row measures | Ours | Bare git | Ratio (limit) |", "|---|---|---|---|---|"]
for g in order + [g for g in ran if g not in order]:
    if g not in ran:
        if g == "stage" and "workbench" in ran: continue  # its row is part of workbench
        out.append("| %s | not run in this run | | | |" % g)
        continue
    for group, goal, what, ours, git, unit, limit, budget, *judged in (r for r in rows if r[0] == g):
        # A measured pair's ratio is the median of its rounds' ratios, which
        # need not be the ratio of the two medians shown beside it.
        ratio = ""
        if judged and float(judged[0]) > 0:
            ratio = "%.2f×" % float(judged[0])
        elif float(git) > 0:
            ratio = "%.2f×" % (float(ours) / float(git))
        if float(limit) > 0: ratio += " (%.2f×)" % float(limit)
        elif float(budget) > 0: ratio += " (< %g)" % float(budget)
        out.append("| %s | %s: %s | %s | %s | %s |" % (group, goal, what.replace("|", "/"), fig(ours, unit),
                   fig(git, unit) if float(git) > 0 else "", ratio.strip()))
out.append("<!-- end of bench table -->")
text = "\n".join(out) + "\n"
open(rows_path + ".md", "w", encoding="utf-8").write(text)
print("\nbench: table written to %s.md" % rows_path)
if write:
    doc = open(readme, encoding="utf-8").read()
    a, b = doc.find("<!-- bench table:"), doc.find("<!-- end of bench table -->")
    if a < 0 or b < 0:
        print("bench: README has no bench table markers; not written")
    else:
        b += len("<!-- end of bench table -->\n")
        open(readme, "w", encoding="utf-8").write(doc[:a] + text + doc[b:])
        print("bench: README table written")
PY
}

started="$(date -u '+%Y-%m-%d %H:%M UTC')"
load0="$(cut -d' ' -f1-3 /proc/loadavg)"
mkdir -p "$data"
export FQ_BENCH_ROWS="$(cd "$data" && pwd)/rows.tsv"
rm -f "$FQ_BENCH_ROWS"

case "${1:-}" in
  push|split|conflict|blame|stashes|bisect|forge|settings|palette|workspace|list)
    # These groups make their own small repository (or none).
    FQ_BENCH_DATA="$(cd "$data" && pwd)" "$build/bench/fq_bench" "$1"
    table "$FQ_BENCH_ROWS" "$started" "$commit" "$load0 / $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0 ;;
esac

if [ ! -f "$data/ready" ]; then
  echo "bench: generating the repository (once; takes a few minutes)"
  rm -rf "$repo"
  mkdir -p "$repo"
  git -C "$repo" init -q -b main
  # 100,000 files in 1,000 folders; 200,000 commits with a merge every 100;
  # d000/f00 holds 100,000 lines and is left alone by the history.
  python3 - <<'PY' | git -C "$repo" fast-import --quiet
import sys
out = sys.stdout.buffer
def data(b):
    out.write(b"data %d\n" % len(b)); out.write(b); out.write(b"\n")
t = 1700000000
mark = 0
def commit(ref, msg, parent, merge, files):
    global t, mark
    mark += 1; t += 10
    out.write(b"commit %s\nmark :%d\n" % (ref, mark))
    out.write(b"author Bench <bench@example.com> %d +0000\n" % t)
    out.write(b"committer Bench <bench@example.com> %d +0000\n" % t)
    data(msg)
    if parent: out.write(b"from :%d\n" % parent)
    if merge: out.write(b"merge :%d\n" % merge)
    for path, content in files:
        out.write(b"M 100644 inline %s\n" % path); data(content)
    return mark
paths = [b"d%03d/f%02d" % (d, f) for d in range(1000) for f in range(100)]
big = b"".join(b"big line %d\n" % i for i in range(100000))
first = [(p, b"file %s\nsecond line\nthird line\n" % p) for p in paths]
first[0] = (paths[0], big)
head = commit(b"refs/heads/main", b"initial import", 0, 0, first)
total = 1
k = 0
while total < 200000:
    k += 1
    p = paths[1 + (k * 7919) % (len(paths) - 1)]
    if k % 100 == 0 and total + 2 <= 200000:
        side = commit(b"refs/heads/side", b"side change %d" % k, head - 3, 0, [(p + b".side", b"side %d\n" % k)])
        head = commit(b"refs/heads/main", b"merge side %d" % k, head, side, [])
        total += 2
    else:
        head = commit(b"refs/heads/main", b"change %d" % k, head, 0, [(p, b"file %s\nrevision %d\n" % (p, k))])
        total += 1
out.write(b"reset refs/heads/main\nfrom :%d\n" % head)
PY
  git -C "$repo" reset -q --hard main
  python3 "$src/scripts/bench-changes.py" "$repo"
  git -C "$repo" diff -- d000/f00 > "$data/bigdiff.patch"
  git -C "$repo" status --porcelain=v2 -z >/dev/null
  touch "$data/ready"
fi

if [ ! -f "$data/branches-ready" ]; then
  # 1,000 local branches, each tracking a remote-tracking branch one commit
  # apart, spread over the first 100,000 commits of main.
  git -C "$repo" rev-list --first-parent --max-count=100000 main | python3 -c '
import sys
tips = sys.stdin.read().split()
for i in range(1000):
    local, remote = tips[i * 97], tips[i * 97 + 1]
    print("create refs/heads/track%04d %s" % (i, local))
    print("create refs/remotes/origin/track%04d %s" % (i, remote))
' | git -C "$repo" update-ref --stdin
  python3 - "$repo/.git/config" <<'PY'
import sys
with open(sys.argv[1], "a") as f:
    f.write('[remote "origin"]\n\turl = /nonexistent\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n')
    for i in range(1000):
        f.write('[branch "track%04d"]\n\tremote = origin\n\tmerge = refs/heads/track%04d\n' % (i, i))
PY
  touch "$data/branches-ready"
fi

export FQ_BENCH_REPO="$(cd "$repo" && pwd)" FQ_BENCH_DIFF="$(cd "$data" && pwd)/bigdiff.patch"
export FQ_BENCH_DATA="$(cd "$data" && pwd)" FQ_BENCH_SELF="$(cd "$build/bench" && pwd)/fq_bench"
# One table: each goal's median of ours and of bare git, alternating, with the ratio.
"$FQ_BENCH_SELF" "$@"
table "$FQ_BENCH_ROWS" "$started" "$commit" "$load0 / $(cut -d' ' -f1-3 /proc/loadavg)"

[ $# -gt 0 ] && exit 0

# The file browser's quick list and content search beside git, and the
# highlighter and preview on a 5,000-line source file.
"$build/bench/fq_files_bench" --benchmark_out="$data/files.json" --benchmark_out_format=json
python3 - "$data/files.json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
print()
for label, name in (("quick list", "BM_QuickFiles"), ("content search", "BM_SearchContent")):
    r = runs[name]
    print("%-16s ours %8.1f ms   git %8.1f ms   overhead %+5.1f%%" % (label, r["ours_ms"], r["git_ms"], r["overhead_pct"]))
for label, name in (("LineTokens 5000", "BM_LineTokens"), ("Preview 5000", "BM_Preview")):
    print("%-16s %8.1f ms" % (label, runs[name]["real_time"]))
PY
