#!/usr/bin/env bash
# Installs the scripted protocol peers that the tests start (src/testing/peers)
# into <build-folder>/peers, with the exact package versions of the lock file.
# Skipped, with a note, when node or npm is missing: the tests that need a
# peer then skip themselves.
#   scripts/peers.sh [build-folder]
set -euo pipefail
build=${1:-build/asan}
src=$(cd "$(dirname "$0")/.." && pwd)/src/testing/peers
dest=$build/peers
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "peers: node or npm is missing; tests that need a protocol peer will skip" >&2
  exit 0
fi
mkdir -p "$dest"
cp "$src"/*.mjs "$dest"/
# npm ci only when the lock changed since the last install.
if ! cmp -s "$src/package-lock.json" "$dest/package-lock.json" || [ ! -d "$dest/node_modules" ]; then
  cp "$src/package.json" "$src/package-lock.json" "$dest"/
  (cd "$dest" && npm ci --no-audit --no-fund --loglevel=error)
fi
