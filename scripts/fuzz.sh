#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while
# (FUZZ_SECONDS, 60 by default), starting from its seed corpus. A target is
# src/<package>/<name>_fuzz.cpp with its seeds in src/<package>/testdata/fuzz/<name>.
# New inputs go to build/fuzz/corpus/<package>-<name>, never into the
# checked-in seeds.
#   scripts/fuzz.sh [target...]     targets: the names, or package/name
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
seconds=${FUZZ_SECONDS:-60}

# Every target as package/name.
all=()
for f in src/*/*_fuzz.cpp; do
  pkg=${f#src/}; pkg=${pkg%%/*}
  name=$(basename "$f" _fuzz.cpp)
  all+=("$pkg/$name")
done
targets=()
if [ $# -eq 0 ]; then
  targets=("${all[@]}")
else
  for want in "$@"; do
    found=
    for t in "${all[@]}"; do
      if [ "$t" = "$want" ] || [ "${t#*/}" = "$want" ]; then targets+=("$t"); found=1; fi
    done
    [ -n "$found" ] || { echo "no fuzz target $want (have: ${all[*]})" >&2; exit 2; }
  done
fi

# Coverage instrumentation for the libraries, the fuzzer driver for the
# executables only; other packages' warnings under clang are not ours to fail on.
# The logging package needs std::source_location, which clang 14 cannot build
# from libstdc++'s header (cmake/fuzz_compat.h).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFQ_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -Wno-error -include $PWD/cmake/fuzz_compat.h" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
exes=()
for t in "${targets[@]}"; do exes+=("fq_${t%%/*}_${t#*/}_fuzz"); done
cmake --build "$build" -j "${JOBS:-4}" --target "${exes[@]}"

status=0
for t in "${targets[@]}"; do
  pkg=${t%%/*}; name=${t#*/}
  corpus="$build/corpus/$pkg-$name"
  mkdir -p "$corpus"
  echo "== fuzz $t for ${seconds}s"
  if ! "$build/src/$pkg/fq_${pkg}_${name}_fuzz" -max_total_time="$seconds" -max_len=65536 \
      -artifact_prefix="$build/crash-$pkg-$name-" "$corpus" "src/$pkg/testdata/fuzz/$name"; then
    echo "fuzz $t found a failure; see $build/crash-$pkg-$name-*" >&2
    status=1
  fi
done
exit $status
