#!/usr/bin/env bash
# Generates the two repositories of a million the start is measured on, in the
# shapes scripts/first-window.sh reads (FQ_BENCH_DATA names the folder):
#   DIR/commits/repo   1,000,000 commits in one line, each rewriting one of
#                      1,000 files, with its commit-graph written
#   DIR/files/wide     one commit of 1,000,000 files in 10,000 folders, with
#                      the first file of every folder modified and 1,000
#                      untracked files (11,000 changes, as the bench's wide);
#                      FQ_SCALE_ALL_CHANGED=1 modifies every file instead
#                      (1,001,000 changes)
#   scripts/scale-repos.sh DIR
#   FQ_BENCH_DATA=DIR/commits FQ_FIRST_WINDOW_REPOS=deep scripts/first-window.sh build/bench/fernquill 3
#   FQ_BENCH_DATA=DIR/files FQ_FIRST_WINDOW_REPOS=wide scripts/first-window.sh build/bench/fernquill 3
# About 4 GB and a million inodes for the files; 13 minutes for both on a loaded machine.
set -euo pipefail
dir=${1:?usage: scripts/scale-repos.sh DIR}
export GIT_CONFIG_NOSYSTEM=1 LC_ALL=C
mkdir -p "$dir/commits" "$dir/files"

gen() {
  python3 - "$1" <<'PY'
import sys
out = sys.stdout.buffer
def data(b):
    out.write(b"data %d\n" % len(b)); out.write(b); out.write(b"\n")
def head(when, message):
    out.write(b"commit refs/heads/main\n")
    out.write(b"author Bench <bench@example.com> %d +0000\n" % when)
    out.write(b"committer Bench <bench@example.com> %d +0000\n" % when)
    data(message)
if sys.argv[1] == "commits":
    for i in range(1_000_000):
        head(1_600_000_000 + i, b"commit %d" % i)
        out.write(b"M 100644 inline f%d\n" % (i % 1000)); data(b"%d\n" % i)
else:
    out.write(b"blob\nmark :1\n"); data(b"one line\nanother line\n")
    head(1_700_000_000, b"initial import")
    for d in range(10_000):
        for f in range(100):
            out.write(b"M 100644 :1 d%04d/f%02d\n" % (d, f))
PY
}

if [ ! -f "$dir/commits/ready" ]; then
  rm -rf "$dir/commits/repo"
  git init -q -b main "$dir/commits/repo"
  gen commits | git -C "$dir/commits/repo" fast-import --quiet
  git -C "$dir/commits/repo" reset -q --hard
  git -C "$dir/commits/repo" commit-graph write --reachable
  # first-window.sh generates its wide repository unless told it is there; the deep case needs none.
  touch "$dir/commits/ready" "$dir/commits/wide-ready"
fi

if [ ! -f "$dir/files/wide-ready" ]; then
  rm -rf "$dir/files/wide"
  git init -q -b main "$dir/files/wide"
  gen files | git -C "$dir/files/wide" fast-import --quiet
  git -C "$dir/files/wide" reset -q --hard
  FQ_SCALE_ALL_CHANGED=${FQ_SCALE_ALL_CHANGED:-0} python3 - "$dir/files/wide" <<'PY'
import os, sys
root = sys.argv[1]
every = os.environ["FQ_SCALE_ALL_CHANGED"] == "1"
for d in range(10_000):
    for f in range(100 if every else 1):
        with open(os.path.join(root, "d%04d" % d, "f%02d" % f), "a") as fh: fh.write("changed\n")
for d in range(1_000):
    with open(os.path.join(root, "d%04d" % d, "new00"), "w") as fh: fh.write("new\n")
PY
  git -C "$dir/files/wide" status --porcelain=v2 -z >/dev/null
  touch "$dir/files/wide-ready"
fi
echo "scale-repos: $dir/commits/repo and $dir/files/wide are ready"
