#!/usr/bin/env bash
# Runs a command on a virtual display of its own, so that suites that send real input to the screen can run
# beside each other: each one's keys, pointer, clipboard and global shortcut reach only its own program.
#   scripts/own-display.sh command [args...]    (exits with the command's code)
set -uo pipefail
dir=$(mktemp -d "${TMPDIR:-/tmp}/fq-display-XXXXXX")
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
export XAUTHORITY="$dir/xauthority"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# Xvfb takes a display's lock file itself, atomically: a number another run holds makes it exit at once, and the
# next one is tried. -displayfd says when the server is ready for clients.
start=$((100 + RANDOM % 800))
for ((i = 0; i < 50; i++)); do
  n=$(((start + i) % 900 + 100))
  rm -f "$dir/ready"
  mkfifo "$dir/ready"
  xauth -q -f "$XAUTHORITY" add ":$n" . "$cookie" 2>/dev/null
  Xvfb ":$n" -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -auth "$XAUTHORITY" 3>"$dir/ready" \
    2>"$dir/server.log" &
  server=$!
  ready=""
  read -r -t 30 ready <"$dir/ready"
  if [ "$ready" = "$n" ]; then
    export DISPLAY=":$n"
    "$@"
    exit $?
  fi
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=""
  xauth -q -f "$XAUTHORITY" remove ":$n" 2>/dev/null
done
echo "own-display: no virtual display could be started:" >&2
cat "$dir/server.log" >&2
exit 1
