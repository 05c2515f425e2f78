#!/usr/bin/env bash
# Runs one CI stage for CTest (tests/stages/CMakeLists.txt).
# A stage takes minutes to most of an hour, so a ctest that selects no
# tests skips it (exit 77): a plain `ctest` in the build folder stays the
# quick suite, while `ctest -L stage`, `ctest -L windows` or
# `ctest -R stage_fuzzing` run stages. Run from elsewhere, it just runs.
# usage: stage.sh NAME COMMAND [ARGUMENTS...]
set -euo pipefail

# Whether the ctest that started us was given a selection: -R, -L (not
# -LE), -I, --rerun-failed or --tests-from-file.
selected_by_ctest() {
  local arg
  [ "$(basename "$(readlink "/proc/$PPID/exe" 2>/dev/null)")" = ctest ] || return 0
  while IFS= read -r -d '' arg; do
    case $arg in
      -LE* | --label-exclude*) ;;
      -R* | -L* | -I* | --tests-regex* | --label-regex* | --tests-information* | --rerun-failed | --tests-from-file*)
        return 0 ;;
    esac
  done <"/proc/$PPID/cmdline"
  return 1
}

if ! selected_by_ctest; then
  echo "$1 is a CI stage: a ctest that selects no tests skips it (ctest -L stage, or -R $1, runs it)"
  exit 77
fi
shift
exec "$@"
