#!/usr/bin/env bash
# Runs the program's clients against real peers that this project did not write: an ACP agent from npm against
# a loopback model stand-in, the protocol's inspector against a running automation server, and a mock of
# GitHub's published API description against the forge client. Exits non-zero when any of them fails.
#   scripts/interop.sh [build-folder]
# The inspector needs a running program: set FQ_MCP_TOKEN (and FQ_MCP_ENDPOINT, FQ_MCP_REPO, FQ_MCP_FILE as
# scripts/interop/mcp-inspector.sh says); without the token that part is skipped and says so.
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
if [ -n "${FQ_MCP_TOKEN:-}" ]; then
  run inspector bash "$here/interop/mcp-inspector.sh"
else
  echo "interop: inspector skipped (no FQ_MCP_TOKEN: start the program with the server enabled first)"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "interop: failed: ${failed[*]}"
  exit 1
fi
echo "interop: all passed"
