#!/usr/bin/env bash
# Starts the program; without a display it runs on a virtual one.
set -euo pipefail
bin=$1
shift || true
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$bin" "$@"
fi
exec "$bin" "$@"
