#!/usr/bin/env bash
# Fonts for Latin and Chinese text in the Wine prefix (WINEPREFIX), from
# Debian's packages: DejaVu Sans (fonts-dejavu-core) and Droid Sans Fallback
# (fonts-droid-fallback) are linked into C:\windows\Fonts and registered,
# and the faces Windows programs ask for (Tahoma, Wine's message and menu
# font; Segoe UI; MS Shell Dlg) fall back to them, in that order, for any
# character they lack. Without it text in a face the prefix lacks, and
# Chinese in any face, is drawn as empty boxes.
#
#   scripts/windows/wine-fonts.sh   (WINEPREFIX set, its server up or not)
set -euo pipefail
: "${WINEPREFIX:?}"
wine=/usr/lib/wine/wine64
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
declare -A files=(
  [DejaVuSans.ttf]=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  [DejaVuSans-Bold.ttf]=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
  [DroidSansFallbackFull.ttf]=/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf
)
for name in "${!files[@]}"; do
  [ -f "${files[$name]}" ] || { echo "wine-fonts: ${files[$name]} is missing (scripts/setup.sh)" >&2; exit 1; }
  ln -sf "${files[$name]}" "$fonts/$name"
done
registry=$(mktemp)
trap 'rm -f "$registry"' EXIT
{
  echo 'REGEDIT4'
  echo
  echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts]'
  echo '"DejaVu Sans (TrueType)"="DejaVuSans.ttf"'
  echo '"DejaVu Sans Bold (TrueType)"="DejaVuSans-Bold.ttf"'
  echo '"Droid Sans Fallback (TrueType)"="DroidSansFallbackFull.ttf"'
  echo
  echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]'
  echo '"Segoe UI"="DejaVu Sans"'
} >"$registry"
"$wine" regedit /S "$(winepath -w "$registry")" >/dev/null 2>&1
for face in Tahoma "Segoe UI" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "DejaVu Sans"; do
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
    /t REG_MULTI_SZ /d 'DejaVuSans.ttf,DejaVu Sans\0DroidSansFallbackFull.ttf,Droid Sans Fallback' /f >/dev/null 2>&1
done
