#!/usr/bin/env bash
# Puts cpp-httplib's header-only httplib.h from Debian's source package into
# <prefix>/include, for the Windows cross build: Debian's own header is the
# split one, whose code is in a Linux library. Run by the Windows build's
# configure step; with the header already there it does nothing.
#
# The source comes through apt with a configuration of its own in the work
# folder (a deb-src line for this release, private lists and cache), as
# build-libsodium.sh does: the system's apt setup is never changed.
set -euo pipefail
prefix=${1:?usage: fetch-cpp-httplib.sh <prefix>}
[ -f "$prefix/include/httplib.h" ] && exit 0

work=$prefix-work
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$work/src" "$prefix/include"
# shellcheck source=/dev/null
. /etc/os-release
echo "deb-src http://deb.debian.org/debian ${VERSION_CODENAME:?} main" >"$work/apt/sources.list"
apt=(apt-get -q -o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
  -o APT::Sandbox::User=root)
"${apt[@]}" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
(cd "$work/src" && "${apt[@]}" source cpp-httplib >>"$work/apt.log" 2>&1) || { cat "$work/apt.log" >&2; exit 1; }

source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'cpp-httplib-*' | head -n1)
cp "$source_dir/httplib.h" "$prefix/include/httplib.h"
rm -rf "$work"
