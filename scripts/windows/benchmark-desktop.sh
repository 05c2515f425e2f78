#!/usr/bin/env bash
# Measures lumora.exe under Wine on a private Xvfb display, beside
# lumora-codex.exe: the programs' sizes, and the time from starting each to
# its first result (lumora.exe: its icon in Wine's tray window, no WebView2
# runtime; lumora-codex.exe: `--version` printed and ended), median of RUNS
# runs after one warm-up, with one Wine server kept up throughout. Prints a
# table; not a test.
# usage: benchmark-desktop.sh [BUILD_DIR] (default build-windows; RUNS=7)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-windows}
runs=${RUNS:-7}
gui=$PWD/$build/bin/lumora.exe cli=$PWD/$build/bin/lumora-codex.exe
wine_loader=/usr/lib/wine/wine64
[ -f "$gui" ] && [ -f "$cli" ] || { echo "build $gui and $cli first" >&2; exit 1; }

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
xvfb_pid='' gui_pid=''
cleanup() {
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
mkdir -p "$WINEPREFIX"
wineserver -p
"$wine_loader" wineboot -i >/dev/null 2>&1

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One start of lumora.exe until its icon shows; then it is ended and the
# tray window must be empty again before the next start.
gui_start() {
  local start end
  start=$(now_ms)
  "$wine_loader" "$gui" 2>/dev/null &
  gui_pid=$!
  for _ in $(seq 600); do
    xdotool search --onlyvisible --name '^Wine System Tray$' >/dev/null 2>&1 && break
    sleep 0.05
  done
  end=$(now_ms)
  xdotool search --onlyvisible --name '^Wine System Tray$' >/dev/null 2>&1 || { echo "no tray icon" >&2; exit 1; }
  kill "$gui_pid"; wait "$gui_pid" 2>/dev/null || true
  gui_pid=''
  for _ in $(seq 200); do
    xdotool search --onlyvisible --name '^Wine System Tray$' >/dev/null 2>&1 || break
    sleep 0.05
  done
  echo $((end - start))
}
cli_start() {
  local start
  start=$(now_ms)
  "$wine_loader" "$cli" --version >/dev/null
  echo $(($(now_ms) - start))
}

gui_start >/dev/null; cli_start >/dev/null  # warm-up
gui_times=() cli_times=()
for _ in $(seq "$runs"); do
  gui_times+=("$(gui_start)")
  cli_times+=("$(cli_start)")
done
size() { stat -c %s "$1"; }
printf '%-18s %12s %22s\n' program "size (bytes)" "start-up, median ms"
printf '%-18s %12s %22s\n' lumora.exe "$(size "$gui")" "$(printf '%s\n' "${gui_times[@]}" | median) (to tray icon)"
printf '%-18s %12s %22s\n' lumora-codex.exe "$(size "$cli")" "$(printf '%s\n' "${cli_times[@]}" | median) (--version)"
echo "runs: lumora.exe ${gui_times[*]}; lumora-codex.exe ${cli_times[*]}"
