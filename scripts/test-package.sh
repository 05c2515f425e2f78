#!/usr/bin/env bash
# CI stage for the Debian package: builds it (warnings as errors), checks it
# with lintian, desktop-file-validate and appstreamcli, installs it, starts
# the installed program from its menu entry on a virtual display, runs
# lumora-codex, then removes the package and checks that nothing is left.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# DEBCONF_NOWARNINGS: debconf's note that apt-utils is missing, which
# changes nothing here; no pseudo-terminal: dpkg's progress, redrawn on one
# line, would fill a log.
apt_get=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes
  apt-get -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0 -y -qq)

echo "== Debian package (Release build, warnings as errors)"
scripts/package.sh -DLUMORA_WERROR=ON
deb=$(echo "$PWD"/build-package/package/lumora_*.deb)
version=$(dpkg-deb -f "$deb" Version)
contents=$(mktemp -d)
installed=0
# A failed check still leaves the machine without the package.
cleanup() {
  rm -rf "$contents"
  if [ "$installed" = 1 ]; then "${apt_get[@]}" purge lumora >/dev/null || true; fi
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$contents"

echo "== lintian (no warning is kept: docs/packaging.md)"
# lintian warns when run as root (a container's user): then it runs as nobody.
lintian=(lintian)
[ "$(id -u)" -ne 0 ] || lintian=(runuser -u nobody -- lintian)
"${lintian[@]}" --fail-on error,warning --tag-display-limit 0 "$deb"
echo "== desktop-file-validate, appstreamcli"
desktop-file-validate "$contents/usr/share/applications/com.lumora.desktop.desktop"
appstreamcli validate --no-net "$contents/usr/share/metainfo/com.lumora.desktop.metainfo.xml"

echo "== install, start from the menu entry, lumora-codex"
installed=1
"${apt_get[@]}" install "$deb"
LUMORA_SCREENSHOT="$PWD/build-package/main-window.png" node --test tests/package/
[ "$(/usr/bin/lumora-codex --version)" = "lumora-codex $version" ]
codex_home=$(mktemp -d)
status=$(CODEX_HOME="$codex_home" /usr/bin/lumora-codex status)
rm -rf "$codex_home"
grep -q '"applied": false' <<<"$status"

echo "== remove"
"${apt_get[@]}" purge lumora
installed=0
left=0
dpkg -s lumora >/dev/null 2>&1 && { echo "dpkg still knows lumora" >&2; left=1; }
while read -r path; do
  if [ -e "/$path" ] && [ ! -d "$contents/$path" ]; then
    echo "left behind: /$path" >&2
    left=1
  fi
done < <(cd "$contents" && find . -mindepth 1 | sed 's|^\./||')
[ -e /usr/share/doc/lumora ] && { echo "left behind: /usr/share/doc/lumora" >&2; left=1; }
exit "$left"
