#!/usr/bin/env bash
# Runs the whole suite inside a private D-Bus session with an unlocked keyring
# (the credential store tests talk to a real Secret Service) and a virtual X
# display (the window tests open real windows).
set -euo pipefail
build=${1:-build/asan}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(nproc)

inner=$(cat <<INNER
set -euo pipefail
if command -v gnome-keyring-daemon >/dev/null; then
  eval "\$(printf '' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
fi
cd "$build"
ctest --output-on-failure -j $jobs
INNER
)

exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c "$inner"
