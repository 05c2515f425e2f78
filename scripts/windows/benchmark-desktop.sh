#!/usr/bin/env bash
# Measures lumora.exe under Wine on a private Xvfb display with a window
# manager (wine-desktop.sh), beside
# lumora-codex.exe: the programs' sizes, and the time from starting each to
# its first result (lumora.exe: its icon in Wine's tray window, no WebView2
# runtime; lumora-codex.exe: `--version` printed and ended), median of RUNS
# runs after one warm-up, with one Wine server kept up throughout; and
# lumora.exe's quit from its menu. Prints a table; not a test.
# usage: benchmark-desktop.sh [BUILD_DIR] (default build-windows; RUNS=7)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-windows}
runs=${RUNS:-7}
gui=$PWD/$build/bin/lumora.exe cli=$PWD/$build/bin/lumora-codex.exe
wine_loader=/usr/lib/wine/wine64
[ -f "$gui" ] && [ -f "$cli" ] || { echo "build $gui and $cli first" >&2; exit 1; }
source scripts/windows/wine-desktop.sh

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
gui_pid=''
cleanup() {
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  stop_wine_display
  rm -rf "$work"
}
trap cleanup EXIT
start_wine_display "$work"
mkdir -p "$WINEPREFIX"
wineserver -p
"$wine_loader" wineboot -i >/dev/null 2>&1

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One start of lumora.exe until its icon shows; then the menu's last item
# ends it (which takes the icon away), timed from the key to the exit.
gui_start() {
  local start end
  start=$(now_ms)
  "$wine_loader" "$gui" 2>/dev/null &
  gui_pid=$!
  for _ in $(seq 1200); do
    [ -n "$(wine_tray_window)" ] && break
    sleep 0.05
  done
  end=$(now_ms)
  [ -n "$(wine_tray_window)" ] || { echo "no tray icon" >&2; exit 1; }
  sleep 1
  click_tray_icon 3
  for _ in $(seq 100); do tray_menu_window >/dev/null && break; sleep 0.05; done
  sleep 0.5
  # 退出, the sixth item; timed from the click (after the pointer's move).
  point_at_tray_menu_item 6 6 || exit 1
  local quit_start; quit_start=$(now_ms)
  xdotool click 1
  wait "$gui_pid" || { echo "lumora.exe did not end with 0" >&2; exit 1; }
  gui_pid=''
  echo "$((end - start)) $(($(now_ms) - quit_start))"
}
cli_start() {
  local start
  start=$(now_ms)
  "$wine_loader" "$cli" --version >/dev/null
  echo $(($(now_ms) - start))
}

gui_start >/dev/null; cli_start >/dev/null  # warm-up
gui_times=() quit_times=() cli_times=()
for _ in $(seq "$runs"); do
  read -r started quit < <(gui_start)
  gui_times+=("$started") quit_times+=("$quit")
  cli_times+=("$(cli_start)")
done
size() { stat -c %s "$1"; }
printf '%-18s %12s %22s\n' program "size (bytes)" "start-up, median ms"
printf '%-18s %12s %22s\n' lumora.exe "$(size "$gui")" "$(printf '%s\n' "${gui_times[@]}" | median) (to tray icon)"
printf '%-18s %12s %22s\n' lumora-codex.exe "$(size "$cli")" "$(printf '%s\n' "${cli_times[@]}" | median) (--version)"
echo "lumora.exe quit from the menu to the process's end, median ms: $(printf '%s\n' "${quit_times[@]}" | median)"
echo "runs: lumora.exe ${gui_times[*]}; quit ${quit_times[*]}; lumora-codex.exe ${cli_times[*]}"
