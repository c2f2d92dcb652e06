#!/usr/bin/env bash
# Runs the whole suite inside a private D-Bus session with an unlocked keyring
# (the credential store tests talk to a real Secret Service) and a virtual X
# display (the window tests open real windows).
#   scripts/run-tests.sh [build-folder] [extra ctest arguments...]
set -euo pipefail
build=${1:-build/asan}
shift || true
# intercept_tls_get_addr=0: GCC 12's runtime takes a dynamic TLS block that malloc happened to place 16 bytes into a
# page for one with glibc 2.19's header, and reads a made-up range from the two words before it. LeakSanitizer's
# exit-time tracer then died scanning that range ("Tracer caught signal 11"), after every case had passed, in window
# tests only: the GL driver's libraries hold dynamic TLS. glibc has allocated those blocks with malloc since 2.25,
# and the whole suite reports no leak without the interception.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The software GL driver draws on the calling thread, not on one rasteriser thread a core: measured on two cores,
# the first pass took 263 s in place of 278 and the flows 111 s in place of 117.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
jobs=$(nproc)
# The protocol peers the agent tests start (pinned by their lock file).
bash "$(dirname "$0")/peers.sh" "$build"

# The keyring daemon keeps its files in a throw-away folder, so a run never
# touches (or depends on) the keyrings of whoever runs it, CI's root included.
# It needs a non-empty password: with an empty one it asks a prompter to
# create the login keyring, which blocks forever without a person.
keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/fq-keyring-XXXXXX")
trap 'rm -rf "$keyring_home"' EXIT

inner=$(cat <<'INNER'
set -euo pipefail
build=$1
keyring_home=$2
jobs=$3
shift 3
if ! command -v gnome-keyring-daemon >/dev/null; then
  echo "run-tests: gnome-keyring-daemon is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi
eval "$(printf 'fernquill-tests' | HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" \
  gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
if [ -z "${GNOME_KEYRING_CONTROL:-}" ]; then
  echo "run-tests: the keyring daemon did not start" >&2
  exit 1
fi
export GNOME_KEYRING_CONTROL
cd "$build"
# A failed test runs up to twice more before the run counts it: LeakSanitizer's
# exit check now and then crashes in its own thread tracer ("Tracer caught
# signal 11", seen under load, once twice in a row on one entry whose cases all
# passed), which is no finding of ours. The failures' output stays in the log
# above the retries, and the run ends with the list of tests that passed only
# on a later try, so a flaky test is seen, not hidden.
log=ctest-output.log
# One gtest report per entry (cmake/test_suites.cmake): what the cases did.
rm -rf test-results
set +e
# Two passes: every entry but the ones that send real input, then those beside each other, each on a virtual
# display of its own (cmake/test_suites.cmake). Kept apart from the first pass, their pauses between keys meet
# only each other's load. A flow waits for the program to go quiet after each event, so most of its time is a
# program that sleeps: three flows a core keep two cores busy (measured: 148 s for the pass at six on two cores,
# 257 s at three, every flow passing on its first run); past eight, memory rather than time is what grows.
serial_jobs=${FQ_SERIAL_JOBS:-$((jobs * 3 < 8 ? jobs * 3 : 8))}
# One entry more than the cores in the first pass: some of its entries wait on children, sockets or timers, which
# left a two-core run's cores idle a sixth of the time (395 s for the pass at two, 345 s at three).
ctest --output-on-failure --repeat until-pass:3 -j "$((jobs + 1))" -LE '^serial$' "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
FQ_SERIAL_TOGETHER=1 ctest --output-on-failure --repeat until-pass:3 -j "$serial_jobs" -L '^serial$' \
  --no-tests=ignore "$@" 2>&1 | tee -a "$log"
serial_status=${PIPESTATUS[0]}
[ "$status" -ne 0 ] || status=$serial_status
set -e
# "  12/345 Test  #67: pkg.Suite.Case ......***Failed  1.2 sec" (or Passed); a
# retry's line has no "12/345" in front.
sed -nE 's/^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: ([^ ]+) .*\*\*\*.*/\2/p' "$log" | sort -u > ctest-failed-once.txt
sed -nE 's/^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: ([^ ]+) [ .]*Passed.*/\2/p' "$log" | sort -u > ctest-passed.txt
comm -12 ctest-failed-once.txt ctest-passed.txt > retried-tests.txt
rm -f ctest-failed-once.txt ctest-passed.txt
echo
echo "Passed only on retry: $(wc -l < retried-tests.txt)"
sed 's/^/  /' retried-tests.txt
# An entry is a whole gtest suite: every case's own result, as
# "passed|failed|skipped|disabled <package>.<Suite>.<Case>", from the reports
# (a retried entry's report is its last run's). A process that crashed wrote
# none; CTest's list above names its entry.
for report in test-results/*.xml; do
  [ -e "$report" ] || continue
  entry=$(basename "$report" .xml)
  awk -v pkg="${entry%%.*}" '
    function attr(name,   m) {
      if (!match($0, " " name "=\"[^\"]*\"")) return ""
      m = substr($0, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
      return m
    }
    function flush() { if (test != "") print state, pkg "." test; test = "" }
    /<testcase / {
      flush()
      test = attr("classname") "." attr("name")
      state = attr("result") == "skipped" ? "skipped" : attr("status") == "notrun" ? "disabled" : "passed"
    }
    /<failure / { if (test != "") state = "failed" }
    END { flush() }' "$report"
done | sort -k2 > test-cases.txt
awk '{ n[$1]++ } END { printf "Cases: %d passed, %d failed, %d skipped (each case in test-cases.txt)\n", n["passed"], n["failed"], n["skipped"] }' test-cases.txt
grep '^failed ' test-cases.txt | sed 's/^failed /  failed: /' || true
# ctest's closing line for both passes together, last, for whoever reads the run's end.
grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | awk '
  { failed += $4; total += $NF }
  END {
    if (total > 0) printf "%d%% tests passed, %d tests failed out of %d\n", int(100 * (total - failed) / total),
      failed, total
  }' |
  tee ctest-summary.txt
exit "$status"
INNER
)

xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  bash -c "$inner" run-tests "$build" "$keyring_home" "$jobs" "$@"
