#!/usr/bin/env bash
# Starts the program on an empty home under a fresh virtual display and
# prints: the time from exec to its first mapped window (wall clock, and the
# CPU time used by then, which a loaded machine moves less), its resident memory
# once idle, and the CPU time it (and any child it waited for) used in a
# 10-second idle sample.
#   scripts/first-window.sh [program] [runs]
set -euo pipefail
bin=${1:-build/release/fernquill}
runs=${2:-5}
idle=${FQ_IDLE_SECONDS:-10}
work=$(mktemp -d)
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.01; done
export DISPLAY=":$(head -n1 "$work/display")"
tck=$(getconf CLK_TCK)
for run in $(seq "$runs"); do
  home="$work/home$run"
  mkdir -p "$home/run" && chmod 700 "$home/run"
  start=$(date +%s%N)
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/run" DBUS_SESSION_BUS_ADDRESS=disabled: \
    GIT_CONFIG_NOSYSTEM=1 LC_ALL=C "$bin" >/dev/null 2>&1 &
  app=$!
  until xwininfo -name Fernquill 2>/dev/null | grep -q IsViewable; do sleep 0.002; done
  mapped=$(( ($(date +%s%N) - start) / 1000000 ))
  read -r -a stat < "/proc/$app/stat"
  startCPU=$(( (stat[13] + stat[14] + stat[15] + stat[16]) * 1000 / tck ))
  sleep "${FQ_SETTLE_SECONDS:-3}"  # the first frames and the start-up loads settle
  read -r -a stat < "/proc/$app/stat"
  before=$(( stat[13] + stat[14] + stat[15] + stat[16] ))
  sleep "$idle"
  read -r -a stat < "/proc/$app/stat"
  after=$(( stat[13] + stat[14] + stat[15] + stat[16] ))
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$app/status")
  echo "run $run: first window ${mapped} ms (${startCPU} ms CPU), idle memory $(( rss / 1024 )) MiB, CPU in ${idle} s idle $(( (after - before) * 1000 / tck )) ms"
  kill "$app"; wait "$app" 2>/dev/null || true
  app=
done
