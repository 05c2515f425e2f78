#!/usr/bin/env bash
# The fuzzing stage: the TOML editor's libFuzzer target in its own clang
# build (build-fuzz), run for 60 s from the committed seeds. Ends with what
# it found: nothing, or the inputs that crashed it (kept in build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-60}

echo "== fuzzing toml_edit (libFuzzer, ${seconds} s)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_WERROR=ON \
  -DLUMORA_BUILD_FUZZERS=ON -DLUMORA_BUILD_DESKTOP=OFF -DLUMORA_BUILD_BENCHMARKS=OFF -DLUMORA_BUILD_PAGE=OFF >/dev/null
cmake --build build-fuzz -j "${JOBS:-$(nproc)}" --target toml_edit_fuzz
corpus=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$corpus" "$log"' EXIT
rm -f build-fuzz/crash-* build-fuzz/leak-* build-fuzz/timeout-* build-fuzz/oom-*
status=0
build-fuzz/bin/toml_edit_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -print_funcs=0 -artifact_prefix="$root/build-fuzz/" "$corpus" tests/toml_edit/fuzz_corpus \
  2>&1 | tee "$log" || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
found=$(find build-fuzz -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
if [ "$status" -eq 0 ] && [ -z "$found" ]; then
  echo "fuzzing: ${runs:-?} inputs in ${seconds} s, found nothing"
else
  echo "fuzzing: found ${found:-a failure (exit $status, see above)}" | tr '\n' ' ' >&2
  echo >&2
  exit 1
fi
