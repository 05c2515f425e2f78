#!/usr/bin/env bash
# Builds libsodium for MinGW-w64 (static, x86_64) from Debian's source
# package into <prefix>: include/ and lib/libsodium.a. Run by the Windows
# build's configure step; with the library already in <prefix> it does
# nothing, so a rebuild keeps it.
#
# The source comes through apt with a configuration of its own in the work
# folder (a deb-src line for this release, private lists and cache): the
# system's apt setup is read for keys only and never changed. Needs dpkg-dev,
# autoconf, automake and libtool.
set -euo pipefail
prefix=${1:?usage: build-libsodium.sh <prefix>}
[ -f "$prefix/lib/libsodium.a" ] && exit 0

work=$prefix-work
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$work/src"
# shellcheck source=/dev/null
. /etc/os-release
echo "deb-src http://deb.debian.org/debian ${VERSION_CODENAME:?} main" >"$work/apt/sources.list"
apt=(apt-get -q -o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
  -o APT::Sandbox::User=root)
echo "libsodium: fetching Debian's source package"
"${apt[@]}" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
(cd "$work/src" && "${apt[@]}" source libsodium >>"$work/apt.log" 2>&1) || { cat "$work/apt.log" >&2; exit 1; }

source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'libsodium-*' | head -n1)
cd "$source_dir"
# The Debian source has no generated configure script (dh-autoreconf makes it).
echo "libsodium: configuring"
autoreconf -fi >"$work/autoreconf.log" 2>&1 || { tail -n 40 "$work/autoreconf.log" >&2; exit 1; }
# Minimal: the signature and hash functions minisign needs. No stack
# protector: it would pull libssp into every program.
./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --disable-shared --enable-static \
  --enable-minimal --disable-ssp --prefix="$prefix" >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }
echo "libsodium: building"
make -j"${JOBS:-$(nproc)}" >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log" >&2; exit 1; }
make install >>"$work/make.log" 2>&1
rm -rf "$work"
