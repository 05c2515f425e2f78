#!/usr/bin/env bash
# Builds the Debian package build-package/package/lumora_<version>_<arch>.deb:
# a Release build with Debian's hardening flags, then CPack. Arguments are
# passed on to CMake (scripts/test-package.sh adds -DLUMORA_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-package

# Dates in the package (changelog, metainfo, man pages) from the last commit,
# so that the same source gives the same package.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
# Debian's hardening flags (stack protector, fortify, relro, bind now); the
# debug information would be stripped anyway. CMake reads no CPPFLAGS.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g \
  dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DLUMORA_BUILD_BENCHMARKS=OFF "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/package/lumora_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/package/lumora_*.deb
