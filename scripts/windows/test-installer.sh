#!/usr/bin/env bash
# The Windows installer and update under Wine, in the prefix of
# scripts/test-windows.sh (WINEPREFIX set, its wineserver up):
#   1. builds installer N from <build> and N+1 from the same sources with
#      only the version raised (<build>-next, sharing <build>'s libsodium);
#   2. silent install over a running Lumora (asked to quit first): files,
#      shortcut, Uninstall key, lumora-codex.exe --version; silent
#      uninstall leaves none of our files or keys;
#   3. update: installed N, update_driver.exe asks the stand-in's update
#      route (loopback) which offers N+1 signed by a key made for the run;
#      forged, truncated, wrongly keyed and unsigned offers are refused with
#      their texts and nothing is installed; the good one installs N+1
#      passively (and starts lumora.exe when it is packaged), and a second
#      update leaves only its own installer in %TEMP%; an install
#      over a program file in use asks that lumora.exe to quit, then stops
#      without writing;
#   4. imports of the installers and the programs: system DLLs only;
#   5. with lumora.exe and the WebView2 stand-in built: installed N runs
#      its page on the stand-in, signed in, is offered N+1, and 更新 in the
#      page installs it and starts it, still signed in
#      (tests/lib/desktop/win32/wine_stand_in_update.test.mjs).
# Installer N is signed (Authenticode) with a certificate made for the run:
# every signature verifies, installed files included, and an altered file
# fails; N+1 stays unsigned, as builds without a certificate are. The
# installed programs carry the icon and the version, read back from the
# files, and the shortcut and the Uninstall entry show that icon. Start at
# login, switched on by the program's own code (and off again in Windows'
# Startup apps), is gone after the uninstall: values are compared too.
# Prints the installers' sizes and the install, update and uninstall times.
#
#   scripts/windows/test-installer.sh <windows build> <work folder>
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${1:?windows build folder}
work=${2:?work folder}
wine=/usr/lib/wine/wine64
: "${WINEPREFIX:?}"

fail() {
  echo "installer test: $*" >&2
  exit 1
}
seconds_since() { awk -v start="$1" -v now="$(date +%s%N)" 'BEGIN { printf "%.1f", (now - start) / 1e9 }'; }

version=$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' "$build/packaging/windows/identity.nsh")
IFS=. read -r major minor patch <<<"$version"
next=$major.$minor.$((patch + 1))

# The update key both builds trust, so that the installed lumora.exe takes
# the offered update: made once per build folder (a run rebuilds nothing
# for it) and used by the update route to sign.
key_dir=$root/$build/test-update-key
if [ ! -f "$key_dir/trusted.key" ]; then
  mkdir -p "$key_dir"
  (cd "$key_dir" && minisign -G -W -p trusted.pub -s trusted.key >/dev/null)
fi
pubkey=$(base64 -w0 "$key_dir/trusted.pub")
trust_key() {  # <build folder>, when configured
  [ -f "$1/CMakeCache.txt" ] || return 0
  grep -qxF "LUMORA_UPDATER_PUBKEY:STRING=$pubkey" "$1/CMakeCache.txt" ||
    cmake -B "$1" -DLUMORA_UPDATER_PUBKEY="$pubkey" >/dev/null
}
trust_key "$build"
trust_key "$build-next"

echo "-- installers $version (signed) and $next (unsigned)"
# A throwaway code-signing certificate, trusted by nothing but this test.
signing=$work/signing
mkdir -p "$signing"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$signing/key.pem" -out "$signing/certificate.pem" -days 2 \
  -subj "/CN=Lumora test signing" -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
  2>/dev/null
setup=$(LUMORA_SIGNING_CERTIFICATE="$signing/certificate.pem" LUMORA_SIGNING_KEY="$signing/key.pem" \
  scripts/package-windows.sh "$build" | tail -n1)
setup_next=$(scripts/package-windows.sh "$build-next" -DLUMORA_VERSION="$next" -DLUMORA_UPDATER_PUBKEY="$pubkey" \
  -DLUMORA_LIBSODIUM_PREFIX="$root/$build/third_party/libsodium" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache | tail -n1)
[ -f "$build/bin/lumora.exe" ] && desktop=1 || desktop=0
echo "installer size: $(stat -c %s "$setup") bytes ($(basename "$setup"), signed)"
echo "installer size: $(stat -c %s "$setup_next") bytes ($(basename "$setup_next"), unsigned)"

signed_by_us() { osslsigncode verify -CAfile "$signing/certificate.pem" -in "$1" >"$work/verify.log" 2>&1; }
echo "-- Authenticode signatures"
for file in "$setup" "$build"/package/programs/lumora-codex.exe "$build"/package/programs/lumora.exe; do
  [ -f "$file" ] || continue
  signed_by_us "$file" || { cat "$work/verify.log" >&2; fail "$file: the signature does not verify"; }
done
signed_by_us "$setup_next" && fail "the unsigned installer verifies"
# One byte changed in the middle of the signed installer.
altered=$work/altered-setup.exe
cp "$setup" "$altered"
printf '\x5a' | dd of="$altered" bs=1 seek=$(($(stat -c %s "$altered") / 2)) conv=notrunc status=none
cmp -s "$setup" "$altered" && fail "the byte was not changed"
signed_by_us "$altered" && fail "an altered installer still verifies"
echo "signed and verified: the installer and the programs; an altered installer fails"

echo "-- imports: system DLLs only"
# WebView2Loader.dll is not Windows' own, but the installer ships it.
system_dlls='kernel32|user32|gdi32|comctl32|comdlg32|advapi32|shell32|shlwapi|shcore|ole32|oleaut32|version|msvcrt|ws2_32|winhttp|urlmon|bcrypt|crypt32|dwmapi|uxtheme|imm32|winmm|api-ms-win-[a-z0-9-]+|webview2loader'
for exe in "$setup" "$setup_next" "$build"/bin/lumora-codex.exe "$build"/bin/update_driver.exe \
  "$build"/bin/lumora.exe; do
  [ -f "$exe" ] || continue
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  if grep -Evx "($system_dlls)\.dll" <<<"$imports"; then
    fail "$exe imports DLLs that Windows does not ship (above)"
  fi
done

# Our traces in the prefix: every file under drive_c but the system folder,
# the temporary folders (Wine's own and the uninstaller's copy of itself,
# which Windows deletes at the next start) and the user's Programs folder,
# and every key and value under HKCU but the Uninstall key itself, the Run
# keys and Wine's own settings: the folder and the keys are Windows' own,
# shared by every per-user program (a fresh prefix lacks them until the
# first program makes them; their values are compared), and Wine records
# display settings under Software\Wine when a window first shows.
traces() {
  (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print |
    grep -vx '\./users/[^/]*/AppData/Local/Programs' | sort)
  "$wine" reg export 'HKCU' "$work/hkcu.reg" /y >/dev/null 2>&1
  # Each value line after its key, so that a value left behind shows.
  iconv -f UTF-16LE -t UTF-8 "$work/hkcu.reg" | tr -d '\r' | awk '
    /^\[/ {
      key = $0
      skip = index(key, "[HKEY_CURRENT_USER\\Software\\Wine]") == 1 ||
        index(key, "[HKEY_CURRENT_USER\\Software\\Wine\\") == 1
      shared = key == "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall]" ||
        key == "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]" ||
        key == "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved]" ||
        key == "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run]"
      if (!skip && !shared) print key
      next
    }
    !skip && NF && !/^#time=/ { print key " " $0 }' | sort
}
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.lumora.desktop'
reg_value() {
  "$wine" reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z]* *//p"
}
installed_version() {
  local exe
  exe=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Programs/Lumora/lumora-codex.exe' | head -n1)
  [ -n "$exe" ] && "$wine" "$exe" --version 2>/dev/null | tr -d '\r'
}
wait_for() {  # <what> <command...>: up to 120 s
  local i
  for ((i = 0; i < 240; i++)); do
    if "${@:2}"; then return 0; fi
    sleep 0.5
  done
  fail "timed out waiting for $1"
}
no_install_dir() { [ -z "$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Programs/Lumora' 2>/dev/null)" ]; }

# Wine's null display: the passive installer's window needs one.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1

echo "-- silent install over a running Lumora"
traces >"$work/before.txt"
marker=$work/running-lumora.txt
"$wine" "$build/bin/running_lumora.exe" "$(winepath -w "$marker")" &
running=$!
is_running() { [ "$(cat "$marker" 2>/dev/null)" = running ]; }
wait_for "the running Lumora" is_running
start=$(date +%s%N)
"$wine" "$setup" /S
echo "install time (silent): $(seconds_since "$start") s"
wait "$running" || fail "the running Lumora did not quit when the installer asked"
[ "$(cat "$marker")" = quit ] || fail "the running Lumora: $(cat "$marker")"
rm "$marker"
install_dir=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Programs/Lumora' | head -n1)
[ -n "$install_dir" ] || fail "nothing installed under %LOCALAPPDATA%\\Programs\\Lumora"
expected_files="lumora-codex.exe uninstall.exe"
((desktop)) && expected_files="lumora-codex.exe lumora.exe uninstall.exe"
[ -f "$build/bin/WebView2Loader.dll" ] && expected_files="WebView2Loader.dll $expected_files"
[ "$(cd "$install_dir" && ls | tr '\n' ' ' | sed 's/ $//')" = "$expected_files" ] ||
  fail "installed files: $(ls "$install_dir"), expected $expected_files"
shortcut=$(find "$WINEPREFIX/drive_c/users" -path '*/Start Menu/Programs/Lumora.lnk')
if ((desktop)); then [ -n "$shortcut" ] || fail "no Start-menu shortcut"; else [ -z "$shortcut" ] || fail "a shortcut without lumora.exe"; fi
((desktop)) && icon_program=lumora.exe || icon_program=lumora-codex.exe
user=${install_dir#*/drive_c/users/}
user=${user%%/*}
win_dir="C:\\users\\$user\\AppData\\Local\\Programs\\Lumora"
for expectation in "DisplayName=Lumora" "DisplayVersion=$version" "Publisher=Lumora" \
  "DisplayIcon=$win_dir\\$icon_program,0" "QuietUninstallString=\"$win_dir\\uninstall.exe\" /S"; do
  name=${expectation%%=*}
  [ "$(reg_value "$name")" = "${expectation#*=}" ] || fail "$name is '$(reg_value "$name")', expected '${expectation#*=}'"
done
[ "$(installed_version)" = "lumora-codex $version" ] || fail "installed lumora-codex.exe --version: $(installed_version)"

echo "-- installed files: signatures, icon and version"
for file in "$install_dir"/*.exe; do
  signed_by_us "$file" || { cat "$work/verify.log" >&2; fail "installed $(basename "$file"): the signature does not verify"; }
done
# version_value <resource file> <name>: the value after its name among the
# block's UTF-16 strings.
version_value() { strings -el "$1" | awk -v name="$2" 'found { print; exit } $0 == name { found = 1 }'; }
for program in lumora-codex lumora; do
  exe=$install_dir/$program.exe
  [ -f "$exe" ] || continue
  wrestool -x -t14 "$exe" >"$work/$program.ico" || fail "$program.exe has no icon"
  sizes=$(icotool -l "$work/$program.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
  [ "$sizes" = "16 20 24 32 40 48 64 256 " ] || fail "$program.exe icon sizes: $sizes"
  wrestool -x --raw -t16 "$exe" >"$work/$program.version" || fail "$program.exe has no version"
  for expectation in "ProductName=Lumora" "ProductVersion=$version" "FileVersion=$version" "CompanyName=Lumora" \
    "OriginalFilename=$program.exe"; do
    name=${expectation%%=*}
    [ "$(version_value "$work/$program.version" "$name")" = "${expectation#*=}" ] ||
      fail "$program.exe $name: '$(version_value "$work/$program.version" "$name")'"
  done
  echo "$program.exe: icon $sizes; $(version_value "$work/$program.version" FileDescription) $(version_value "$work/$program.version" ProductVersion)"
done
if ((desktop)); then
  icon_location=$(node scripts/windows/shortcut-icon.mjs "$shortcut") || fail "the shortcut: $icon_location"
  [ "$icon_location" = "$win_dir\\lumora.exe,0" ] || fail "the shortcut's icon: $icon_location"
  echo "shortcut icon: $icon_location"
fi

echo "-- start at login on, then off in Windows' Startup apps"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
approved_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'
"$wine" "$build/bin/autostart_probe.exe" enable "$win_dir\\lumora.exe" || fail "cannot turn start at login on"
"$wine" "$build/bin/autostart_probe.exe" switch-off || fail "cannot switch it off in Startup apps"
"$wine" reg query "$run_key" /v Lumora >/dev/null 2>&1 || fail "no Run value after turning start at login on"
"$wine" reg query "$approved_key" /v Lumora >/dev/null 2>&1 || fail "no Startup-apps value"

echo "-- silent uninstall"
start=$(date +%s%N)
"$wine" "$install_dir/uninstall.exe" /S
# The uninstaller runs from a copy of itself in the temporary folder.
wait_for "the uninstaller" no_install_dir
echo "uninstall time (silent): $(seconds_since "$start") s"
traces >"$work/after.txt"
diff -u "$work/before.txt" "$work/after.txt" || fail "the uninstall left files or keys behind (above)"

echo "-- update from $version to $next"
"$wine" "$setup" /S
coproc server { exec node tests/lib/update/windows/update_server.mjs "$setup_next" "$next" "$key_dir"; }
read -r -t 60 ready <&"${server[0]}" || fail "the update server did not start"
port=$(node -e 'console.log(JSON.parse(process.argv[1]).port)' "$ready")
key=$(node -e 'console.log(JSON.parse(process.argv[1]).publicKey)' "$ready")
[ "$key" = "$pubkey" ] || fail "the update server signs with another key than the builds trust"
driver=$build/bin/update_driver.exe
temp_dir=$(winepath -u "$("$wine" cmd /c echo %TEMP% | tr -d '\r')")
[ -d "$temp_dir" ] || fail "no temporary folder: $temp_dir"
refused=(
  "tampered|install failed: 更新签名校验失败，未安装: 签名与文件内容不符"
  "other-file|install failed: 更新签名校验失败，未安装: 签名与文件内容不符"
  "truncated|install failed: 更新签名校验失败，未安装: 签名与文件内容不符"
  "wrong-key|install failed: 更新签名校验失败，未安装: 签名不是由受信任的密钥生成的"
  "missing-signature|check failed: 更新清单无效: platforms.windows-x86_64 缺少 signature"
)
for case in "${refused[@]}"; do
  scenario=${case%%|*}
  output=$("$wine" "$driver" "http://127.0.0.1:$port/scenario/$scenario" "$key" 2>&1 | tr -d '\r') &&
    fail "$scenario: the driver succeeded: $output"
  [ "$(tail -n1 <<<"$output")" = "${case#*|}" ] || fail "$scenario: $output"
  [ -z "$(find "$temp_dir" -maxdepth 1 -name 'lumora-update-*')" ] || fail "$scenario: an installer was saved"
  [ "$(installed_version)" = "lumora-codex $version" ] || fail "$scenario: installed $(installed_version)"
done
echo "refused: tampered, other-file, truncated, wrong-key, missing-signature"

start=$(date +%s%N)
# Into a file, not a pipe: the Lumora the installer starts inherits the
# driver's output and keeps running, so a pipe would never close.
"$wine" "$driver" "http://127.0.0.1:$port/scenario/newer" "$key" >"$work/newer.out" 2>&1 ||
  fail "newer: $(tr -d '\r' <"$work/newer.out")"
output=$(tr -d '\r' <"$work/newer.out")
[ "$output" = $'offered '"$next"$'\ninstaller started' ] || fail "newer: $output"
is_next() { [ "$(reg_value DisplayVersion)" = "$next" ]; }
wait_for "the passive install of $next" is_next
echo "install time (passive update): $(seconds_since "$start") s"
[ "$(installed_version)" = "lumora-codex $next" ] || fail "after the update: $(installed_version)"
if ((desktop)); then
  started() { pgrep -f 'Programs.Lumora.lumora\.exe' >/dev/null; }
  wait_for "lumora.exe to start" started
fi

echo "-- the next update removes the installer the last one left"
lumora_pids() { pgrep -f 'Programs.Lumora.lumora\.exe' || true; }
before=$(lumora_pids)
"$wine" "$driver" "http://127.0.0.1:$port/scenario/newer" "$key" >"$work/again.out" 2>&1 ||
  fail "newer, again: $(tr -d '\r' <"$work/again.out")"
saved=$(find "$temp_dir" -maxdepth 1 -name 'lumora-update-*' | wc -l)
((saved == 1)) || fail "$saved saved installers after two updates"
if ((desktop)); then
  # The running lumora.exe quits when asked and the installer starts it again.
  restarted() { [ -n "$(lumora_pids)" ] && [ "$(lumora_pids)" != "$before" ]; }
  wait_for "lumora.exe to be started again" restarted
fi
exec {server[1]}>&-
wait "$server_PID" || true
echo "updated to $next twice; one saved installer left"

echo "-- a program in use is not overwritten"
# The installed lumora-codex.exe, running with no window to ask: the
# installer waits, then stops before writing anything.
holder=$install_dir/lumora-codex.exe
cp "$build/bin/running_lumora.exe" "$holder"
"$wine" "$holder" "$(winepath -w "$marker")" --deaf &
holding=$!
wait_for "the program in use" is_running
held=$(md5sum <"$holder")
"$wine" "$setup" /S && fail "the installer ran over a program in use"
[ "$(md5sum <"$holder")" = "$held" ] || fail "a program in use was overwritten"
# The real lumora.exe the update started was asked to quit by that
# installer, before it found the file in use.
if ((desktop)); then
  stopped() { ! started; }
  wait_for "lumora.exe to quit when the installer asked" stopped
  echo "the lumora.exe the update started quit when the installer asked"
fi
[ "$(reg_value DisplayVersion)" = "$next" ] || fail "the refused install changed the Uninstall key"
kill "$holding"
wait "$holding" || true
echo "refused while lumora-codex.exe was in use"

stand_in_dll=$build/webview2-stand-in/WebView2Loader.dll
if ((desktop)) && [ -f "$stand_in_dll" ]; then
  echo "-- lumora.exe updates itself from its page, on the WebView2 stand-in"
  # Installer N+1 with the stand-in loader in place of the real one, so the
  # version the update starts runs on the stand-in too.
  staged=$work/next-on-stand-in
  mkdir -p "$staged/programs"
  cp "$build-next/bin/lumora.exe" "$build-next/bin/lumora-codex.exe" "$stand_in_dll" "$staged/programs/"
  makensis -V2 -INPUTCHARSET UTF8 -DIDENTITY="$root/$build-next/packaging/windows/identity.nsh" \
    -DPROGRAMS="$staged/programs" -DICON="$root/$build-next/generated/windows/lumora.ico" \
    -DOUTFILE="$staged/lumora-$next-setup.exe" -DWITH_DESKTOP -DWITH_WEBVIEW2_LOADER packaging/windows/lumora.nsi
  # N again, on the stand-in, on the test's display.
  "$wine" "$setup" /S
  [ "$(reg_value DisplayVersion)" = "$version" ] || fail "installer $version over $next: $(reg_value DisplayVersion)"
  cp "$stand_in_dll" "$install_dir/WebView2Loader.dll"
  "$wine" reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1
  start=$(date +%s)
  # --test-force-exit: a handle the harness leaves open kept the file's
  # process up three minutes after its hooks had ended.
  INSTALL_DIR=$install_dir CURRENT_VERSION=$version NEXT_VERSION=$next UPDATE_KEY_DIR=$key_dir \
    UPDATE_INSTALLER=$staged/lumora-$next-setup.exe NEXT_LUMORA_EXE=$root/$build-next/bin/lumora.exe \
    LUMORA_SERVICE_BASE_URL=$(sed -n 's/^LUMORA_SERVICE_BASE_URL:STRING=//p' "$build/CMakeCache.txt") \
    ARTIFACTS=$root/$build/test-artifacts/desktop LC_ALL=C.UTF-8 \
    unshare --net -- sh -c 'ip link set lo up && exec node --test --test-force-exit --test-timeout=600000 "$0"' \
    "$root/tests/lib/desktop/win32/wine_stand_in_update.test.mjs"
  echo "update from the page on the stand-in: $(($(date +%s) - start)) s"
fi
