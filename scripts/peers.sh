#!/usr/bin/env bash
# Installs the real protocol clients that the tests drive (src/testing/peers,
# from the npm registry; never part of the product). Without node it installs
# Debian's nodejs and npm first. When the registry cannot be reached the tests
# that need a peer skip and say why; the rest of the suite still runs.
set -euo pipefail
cd "$(dirname "$0")/../src/testing/peers"

if ! command -v node >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi

# npm ci writes node_modules/.package-lock.json last: newer than the lock
# file means this lock file's tree is installed.
if [ node_modules/.package-lock.json -nt package-lock.json ] && [ node_modules/.package-lock.json -nt package.json ]; then
  exit 0
fi
if ! npm ci --no-audit --no-fund --loglevel=error; then
  echo "peers: npm ci failed (offline?); the tests with a real protocol client will be skipped" >&2
fi
exit 0
