#!/usr/bin/env bash
# Builds and starts Lumora. With the default (loopback) service address the
# local service stand-in is started too. Without a display the app runs
# under Xvfb, a screenshot of its main window is saved, and everything is
# stopped again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh

# The program only: the tests and benchmarks need what setup.sh --tests adds.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DLUMORA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j 2 --target lumora

base_url=$(sed -n 's/^LUMORA_SERVICE_BASE_URL:STRING=//p' build/CMakeCache.txt)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

# A loopback address means no real service: the stand-in answers there.
if [[ $base_url =~ ^http://(127\.0\.0\.1|localhost):([0-9]+)$ ]]; then
  port=${BASH_REMATCH[2]}
  if [ -f tools/stand-in/server.mjs ]; then
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      node tools/stand-in/server.mjs --port "$port" &
      pids+=($!)
      for _ in $(seq 50); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
      done
      echo "run: service stand-in on $base_url"
    fi
  else
    echo "run: tools/stand-in/server.mjs not found; nothing answers at $base_url" >&2
  fi
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/bin/lumora
  exit $?
fi

# No display: the tests' headless desktop, in a D-Bus session of its own,
# and a screenshot of the main window. The session starts none of the
# machine's services: on a display-less machine the portals it would start
# fail and fill the output (some 110 lines) without changing the run.
screenshot="$root/build/lumora-main-window.png"
dbus-run-session --config-file="$root/tests/lib/desktop/session_bus.conf" -- \
  node scripts/run-headless.mjs build/bin/lumora "$screenshot"
echo "run: no display found; ran Lumora under Xvfb and saved its main window to $screenshot"
