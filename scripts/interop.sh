#!/usr/bin/env bash
# Runs the program's clients against real peers that this project did not write: an ACP agent from npm against
# a loopback model stand-in, the protocol's inspector against the program's automation server, and a mock of
# GitHub's published API description against the forge client. Exits non-zero when any of them fails.
#   scripts/interop.sh [build-folder]
# The inspector's part starts the program of the build folder on a display and home of its own; with
# FQ_MCP_TOKEN set (and FQ_MCP_ENDPOINT, FQ_MCP_REPO, FQ_MCP_FILE as scripts/interop/mcp-inspector.sh says) it
# checks a program already running instead.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/asan}
failed=()
run() {
  local name=$1
  shift
  echo "interop: $name"
  if ! "$@"; then failed+=("$name"); fi
}
run agents bash "$here/interop/agents.sh" "$build"
run forge bash "$here/interop/forge-prism.sh" "$build"
run inspector bash "$here/interop/mcp-inspector.sh" "$build"
if [ ${#failed[@]} -gt 0 ]; then
  echo "interop: failed: ${failed[*]}"
  exit 1
fi
echo "interop: all passed"
