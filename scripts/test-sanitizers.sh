#!/usr/bin/env bash
# The sanitizer stage: the C++ tests (label `native`) built with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan, without the
# desktop program, the page or the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

echo "== sanitizers (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMORA_SANITIZE=ON -DLUMORA_WERROR=ON \
  -DLUMORA_BUILD_DESKTOP=OFF -DLUMORA_BUILD_BENCHMARKS=OFF -DLUMORA_BUILD_PAGE=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L native
