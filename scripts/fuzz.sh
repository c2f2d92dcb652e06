#!/usr/bin/env bash
# Builds the libFuzzer targets of the git parsers with clang and runs each for
# a while (FUZZ_SECONDS, 60 by default), starting from its seed corpus. New
# inputs go to build/fuzz/corpus/<target>, never into the checked-in seeds.
#   scripts/fuzz.sh [target...]     targets: status numstat diff log opstate
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
seconds=${FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(status numstat diff log opstate)

# Coverage instrumentation for the libraries, the fuzzer driver for the
# executables only; other packages' warnings under clang are not ours to fail on.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFQ_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -Wno-error" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
exes=()
for t in "${targets[@]}"; do exes+=("fq_git_${t}_fuzz"); done
cmake --build "$build" -j "${JOBS:-4}" --target "${exes[@]}"

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  echo "== fuzz $t for ${seconds}s"
  if ! "$build/src/git/fq_git_${t}_fuzz" -max_total_time="$seconds" -max_len=65536 \
      -artifact_prefix="$build/crash-$t-" "$corpus" "src/git/testdata/fuzz/$t"; then
    echo "fuzz $t found a failure; see $build/crash-$t-*" >&2
    status=1
  fi
done
exit $status
