#!/usr/bin/env bash
# `npm ci` in FOLDER once per lock file: skipped while FOLDER/node_modules
# was installed from the same package-lock.json by the same node, so that
# setup.sh and every build folder (Linux, package, Windows, the installer's
# next version) share one install. Builds running side by side wait for
# each other.
# usage: scripts/npm-ci.sh FOLDER
set -euo pipefail
folder=${1:?usage: scripts/npm-ci.sh FOLDER}
cd "$folder"
stamp=node_modules/.lumora-npm-ci
want="$(node --version) $(sha256sum <package-lock.json | cut -d' ' -f1)"
# npm ci leaves the lock file alone: it is the one to hold.
exec 9<package-lock.json
flock 9
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "npm ci in $folder"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$want" >"$stamp"
fi
# The build's record that node_modules follows the lock file.
touch node_modules/.package-lock.json
