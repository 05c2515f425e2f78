#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs CTest (C++, Node,
# page and desktop tests), then the sanitizer run, the Windows build tested
# under Wine and a bounded fuzzing run of the TOML editor.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

scripts/setup.sh --tests

# Several builds of the same sources (Linux, sanitizers, Windows, the
# installer's next version, fuzzing): a compiler cache shares what they
# have in common, and paths are taken relative to the checkout so another
# clone hits it too.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_WERROR=ON -DBUILD_TESTING=ON \
  -DLUMORA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
scripts/test-package.sh

echo "== sanitizers (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMORA_SANITIZE=ON -DLUMORA_WERROR=ON \
  -DLUMORA_BUILD_DESKTOP=OFF -DLUMORA_BUILD_BENCHMARKS=OFF -DLUMORA_BUILD_PAGE=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L native

scripts/test-windows.sh

echo "== fuzzing toml_edit (libFuzzer, bounded)"
# Its own clang build with only the fuzz target; 60 s from the committed seeds.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_WERROR=ON \
  -DLUMORA_BUILD_FUZZERS=ON -DLUMORA_BUILD_DESKTOP=OFF -DLUMORA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target toml_edit_fuzz
fuzz_corpus=$(mktemp -d)
trap 'rm -rf "$fuzz_corpus"' EXIT
build-fuzz/bin/toml_edit_fuzz -max_total_time=60 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -print_funcs=0 -artifact_prefix="$root/build-fuzz/" "$fuzz_corpus" tests/toml_edit/fuzz_corpus
