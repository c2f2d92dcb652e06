#!/usr/bin/env bash
# Times `make test` as CI's smallest machine runs it: a clean clone, two cores,
# no compiler cache. Prints the build time, the test time, the compute time and
# the ten slowest tests.
#   scripts/ci-time.sh [revision]      (default: the checkout's HEAD)
# FQ_CI_CORES picks the cores (default 0,1); FQ_CI_KEEP=1 keeps the clone.
set -euo pipefail
rev=${1:-HEAD}
cores=${FQ_CI_CORES:-0,1}
src=$(git rev-parse --show-toplevel)
commit=$(git -C "$src" rev-parse --verify "$rev^{commit}")

work=$(mktemp -d "${TMPDIR:-/tmp}/fq-ci-time-XXXXXX")
if [ "${FQ_CI_KEEP:-0}" != 1 ]; then
  trap 'rm -rf "$work"' EXIT
fi
git clone -q --no-hardlinks "$src" "$work/clone"
git -C "$work/clone" checkout -q --detach "$commit"

log=$work/make-test.log
echo "ci-time: $(git -C "$src" log -1 --format='%h %s' "$commit")"
echo "ci-time: clean clone in $work/clone, cores $cores, ccache disabled; log in $log"

# The test phase starts when ctest announces the project; everything before it
# (package check, configure, compile, link) counts as build time.
start=$(date +%s.%N)
test_start=
set +e
# `times` reports the compute time of the whole run (its children's user and
# system time), which other work on the machine inflates far less than the
# wall-clock time. It must not stand in a pipeline: there it would run in a
# forked copy of the shell, which has waited for no children.
(cd "$work/clone" && CCACHE_DISABLE=1 taskset -c "$cores" make test; rc=$?; times >"$work/times"; tail -1 "$work/times" >"$work/cpu"
 exit $rc) 2>&1 |
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [ -z "$test_start" ] && [[ $line == "Test project "* ]]; then
      test_start=$(date +%s.%N)
      echo "$test_start" >"$work/test-start"
    fi
  done
rc=${PIPESTATUS[0]}
set -e
end=$(date +%s.%N)
[ -f "$work/test-start" ] && test_start=$(cat "$work/test-start") || test_start=$end

fmt() { awk -v s="$1" 'BEGIN { printf "%dm%04.1fs", int(s / 60), s - 60 * int(s / 60) }'; }
build=$(awk -v a="$start" -v b="$test_start" 'BEGIN { print b - a }')
tests=$(awk -v a="$test_start" -v b="$end" 'BEGIN { print b - a }')
total=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
steps=$(grep -cE '^\[[0-9]+/[0-9]+\] ' "$log" || true)

echo
echo "build: $(fmt "$build")  ($steps build steps)"
echo "tests: $(fmt "$tests")  ($(grep -E '^ *[0-9]+/[0-9]+ Test +#' "$log" | wc -l) test suites," \
  "their own times adding up to $(fmt "$(awk '/^ *[0-9]+\/[0-9]+ Test +#/ { s += $(NF-1) } END { print s + 0 }' "$log")"))"
echo "total: $(fmt "$total")"
echo "make test: exit code $rc"
cpu=$(awk '{ n = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); n += 60 * p[1] + p[2] } print n }' "$work/cpu" 2>/dev/null || echo 0)
echo "compute: $(fmt "$cpu") (user and system time of the whole run, on cores $cores)"
echo "ten slowest test suites:"
awk '/^ *[0-9]+\/[0-9]+ Test +#/ { printf "%8.2f s  %s\n", $(NF-1), $4 }' "$log" | sort -rn | head -10
grep -E '^Cases: ' "$log" || true
grep -E 'tests passed|tests failed' "$log" || true
exit "$rc"
