#!/usr/bin/env bash
# Drives the forge client against prism mocking GitHub's published REST
# description (GHES 3.19), which answers 422 to any request the description
# does not allow (its mocked answers are its own examples, which the client
# may not decode: only a refusal fails the run). Needs node and npm, and the network for the first install;
# not part of `make test`.
#
#   scripts/interop/forge-prism.sh [build-dir]
set -euo pipefail

build=${1:-build/asan}
root=$(cd "$(dirname "$0")/../.." && pwd)
tests="$root/$build/src/forge/fq_forge_tests"
[[ -x "$tests" ]] || { echo "build $build first: $tests is missing" >&2; exit 2; }

work=${FQ_INTEROP_DIR:-"$root/$build/interop/forge-prism"}
mkdir -p "$work"
# The versions this script was last passed with; a newer description may add routes or rules.
peers=(@stoplight/prism-cli@5.14.2 @octokit/openapi@24.0.0)
for p in "${peers[@]}"; do
  have=$(node -p "require('$work/node_modules/${p%@*}/package.json').version" 2>/dev/null || true)
  [[ "$have" == "${p##*@}" ]] || { npm install --prefix "$work" --no-audit --no-fund --loglevel=error "${peers[@]}"; break; }
done
echo "forge: $(printf '%s ' "${peers[@]}")"
spec="$work/node_modules/@octokit/openapi/generated/ghes-3.19.json"
[[ -f "$spec" ]] || { echo "no description at $spec" >&2; exit 2; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
log="$work/prism.log"
"$work/node_modules/.bin/prism" mock -h 127.0.0.1 -p "$port" "$spec" >"$log" 2>&1 &
prism=$!
trap 'kill "$prism" 2>/dev/null || true; wait "$prism" 2>/dev/null || true' EXIT

for _ in $(seq 1 300); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  kill -0 "$prism" 2>/dev/null || { cat "$log" >&2; exit 2; }
  sleep 0.2
done

# A skipped run would pass without sending anything: the base is always set
# here, so a skip means the test binary is not the one this script knows.
out=$(FQ_FORGE_INTEROP_BASE="http://127.0.0.1:$port" "$tests" --gtest_filter='Interop.*' 2>&1) && status=0 || status=$?
printf '%s\n' "$out"
if grep -q '\[  SKIPPED \]' <<<"$out" || ! grep -q '\[  PASSED  \] 1 test' <<<"$out"; then
  [[ $status -ne 0 ]] || status=1
fi
exit "$status"
