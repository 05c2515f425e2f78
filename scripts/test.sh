#!/usr/bin/env bash
# Runs everything CI runs: installs what is missing, builds, runs the quick
# suite (CTest without the `stage` label: C++, Node, page and desktop
# tests), then the CI stages, each a CTest test labelled `stage`
# (tests/stages/CMakeLists.txt): the Debian package, the sanitizer run, the
# Windows build tested under Wine and a bounded fuzzing run. Ends with one
# line per phase and stage; exits non-zero when any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

cat <<'EOF'
scripts/test.sh runs everything CI runs, in this order. Times measured on a shared
2-core machine with a warm compiler cache (CI's machine does the whole in about 15 min):
  setup              installs what is missing                   seconds (a fresh machine: minutes)
  build              the Linux build in build/                  ~9 min
  tests              the quick suite (ctest -LE stage)          ~3 to 8 min
  stage_package      the Debian package: build, lintian,
                     install, start, remove                     ~3 min
  stage_sanitizers   the C++ tests under ASan and UBSan         ~10 min
  stage_windows_*    MinGW-w64 build (~18 min fresh), DLL imports,
                     tests under Wine, lumora.exe under Wine,
                     the installer                              ~28 min
  stage_fuzzing      the TOML editor under libFuzzer for 60 s   ~2 min
About an hour in all. Disk: 2.2 GB of build folders, 0.5 GB of npm packages, 0.7 GB for the
Wine prefix while it runs, and the compiler cache (~/.cache/ccache).
Each stage reruns alone: ctest --test-dir build -R <name> (README.md).
EOF

summary=()
failed=0
# phase NAME COMMAND...: runs it and records one summary line.
phase() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  local result=passed
  ((status == 0)) || { result="FAILED (exit $status)"; failed=1; }
  summary+=("$(printf '%-26s %-18s %5d s' "$name" "$result" $((SECONDS - start)))")
  return "$status"
}
finish() {
  echo
  echo "== summary"
  printf '%s\n' "${summary[@]}"
  echo "total: $((SECONDS / 60)) min $((SECONDS % 60)) s"
  exit "$failed"
}

phase setup scripts/setup.sh --tests || finish

# Several builds of the same sources (Linux, sanitizers, Windows, the
# installer's next version, fuzzing): a compiler cache shares what they
# have in common, and paths are taken relative to the checkout so another
# clone hits it too.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_WERROR=ON -DBUILD_TESTING=ON \
    -DLUMORA_BUILD_BENCHMARKS=ON >/dev/null &&
    cmake --build build -j "$jobs"
}
phase build build || finish
phase tests ctest --test-dir build --output-on-failure -j "$jobs" -LE stage

# The stages one after another, their output as it comes (-V); each is one
# summary line, read from CTest's own result lines (a stage's output comes
# prefixed with its test number, so the Windows tests' own ctest does not
# count).
log=build/stages.log
ctest --test-dir build -V -L stage 2>&1 | tee "$log" || failed=1
while IFS=$'\t' read -r name result seconds; do
  case $result in Passed | Skipped) ;; *) failed=1 ;; esac
  summary+=("$(printf '%-26s %-18s %5.0f s' "$name" "$result" "$seconds")")
done < <(awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / && / sec$/ {
  line = $0
  sub(/.* Test +#[0-9]+: /, "", line)
  name = line; sub(/ .*/, "", name)
  result = line; sub(/^[^ ]* [.]*[*]*/, "", result); sub(/ +[0-9.]+ sec$/, "", result); gsub(/^ +| +$/, "", result)
  print name "\t" result "\t" $(NF - 1)
}' "$log")
finish
