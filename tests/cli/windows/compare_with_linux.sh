#!/usr/bin/env bash
# Runs lumora-codex.exe under Wine and the Linux lumora-codex through the
# same steps (status, apply, install, status, clear, status) on homes that
# start with a CRLF config.toml and auth.json, in folders named in Chinese,
# and compares the homes after every step byte for byte. Only the catalog
# path differs, and is checked on its own. The Windows program also runs on
# a home named with the "\\?\" prefix.
# usage: compare_with_linux.sh LINUX_CLI WINDOWS_CLI WINE_LOADER (Wine
# prefix in WINEPREFIX). Without a Linux program it reports itself skipped.
set -euo pipefail
linux_cli=$1 windows_cli=$2 wine_loader=$3
if [ ! -x "$linux_cli" ]; then
  echo "compare_with_linux: no Linux lumora-codex at '$linux_cli' (set LUMORA_LINUX_CLI); skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Wine turns the environment and the arguments into UTF-16 by the locale.
export LC_ALL=C.UTF-8

winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
fail() { echo "compare_with_linux: $*" >&2; exit 1; }

inputs="$work/输入 文件"
mkdir -p "$inputs"
printf '[{"slug": "corvane-code", "displayName": "Corvane"}, {"slug": "corvane-vision", "sortOrder": 2}]' \
  >"$inputs/models.json"
printf 'sk-测试\r\n' >"$inputs/key"
config_crlf=$'model = "o3"\r\n\r\n[tui]\r\nnotifications = true\r\n'
auth_crlf=$'{\r\n  "OPENAI_API_KEY": "sk-old"\r\n}\r\n'

# side: linux, windows or verbatim (Windows with CODEX_HOME as \\?\Z:\...)
run_cli() {
  local side=$1 home=$2; shift 2
  local args=("$@")
  if [ "$side" = linux ]; then
    CODEX_HOME=$home "$linux_cli" "${args[@]}"
    return
  fi
  for i in "${!args[@]}"; do
    [[ ${args[$i]} == /* ]] && args[$i]=$(winpath "${args[$i]}")
  done
  local codex_home
  codex_home=$(winpath "$home")
  [ "$side" = verbatim ] && codex_home='\\?\'$codex_home
  CODEX_HOME=$codex_home "$wine_loader" "$windows_cli" "${args[@]}" | tr -d '\r'
}

# The catalog path as the side writes it into config.toml and shows the home.
catalog_literal() {
  local side=$1 home=$2
  if [ "$side" = linux ]; then printf '"%s/lumora.models.json"' "$home"; return; fi
  local text
  text=$(winpath "$home/lumora.models.json")
  printf '"%s"' "${text//\\/\\\\}"
}

steps=(status apply install status clear status)
for side in linux windows verbatim; do
  home="$work/$side/模型 home"
  mkdir -p "$home"
  printf '%s' "$config_crlf" >"$home/config.toml"
  printf '%s' "$auth_crlf" >"$home/auth.json"
  for i in "${!steps[@]}"; do
    step=${steps[$i]}
    snapshot="$work/snapshots/$side/$i-$step"
    mkdir -p "$snapshot"
    case $step in
      apply) run_cli "$side" "$home" apply --api-base https://relay.example --models "$inputs/models.json" \
               --api-key-file "$inputs/key" >"$snapshot/stdout" ;;
      *) run_cli "$side" "$home" "$step" >"$snapshot/stdout" ;;
    esac
    grep -q '"codexHome"' "$snapshot/stdout" || fail "$side $step printed no status: $(cat "$snapshot/stdout")"
    sed -i '/"codexHome"/d' "$snapshot/stdout"
    cp -a "$home" "$snapshot/home"
    # Permission bits are the system's own: Windows reports 0666 for a file
    # that is not read-only where Linux has the file's real mode.
    [ ! -f "$snapshot/home/lumora-state.json" ] ||
      sed -i -E 's/("(config|auth)BackupMode": )[0-9]+/\1MODE/' "$snapshot/home/lumora-state.json"
    if [ -f "$snapshot/home/config.toml" ] && grep -q '^model_catalog_json' "$snapshot/home/config.toml"; then
      literal=$(catalog_literal "$side" "$home")
      grep -qF "model_catalog_json = $literal" "$snapshot/home/config.toml" ||
        fail "$side $step: catalog path is not $literal: $(grep '^model_catalog_json' "$snapshot/home/config.toml")"
      sed -i 's/^model_catalog_json = "[^"]*"/model_catalog_json = CATALOG/' "$snapshot/home/config.toml"
    fi
  done
  cmp -s "$home/config.toml" <(printf '%s' "$config_crlf") ||
    fail "$side: clear did not give the CRLF config.toml back byte for byte"
  cmp -s "$home/auth.json" <(printf '%s' "$auth_crlf") || fail "$side: clear did not give auth.json back byte for byte"
done
diff -r "$work/snapshots/linux" "$work/snapshots/windows" || fail "lumora-codex.exe wrote other files than Linux"
diff -r "$work/snapshots/linux" "$work/snapshots/verbatim" || fail "a \\\\?\\ home gave other files than Linux"

# Apply's own input is refused with the Linux build's messages, nothing
# written; file arguments in a folder beyond the ANSI code page are named as
# given.
printf 'sk-one\nsk-two\n' >"$inputs/two-lines"
head -c 70000 /dev/zero | tr '\0' k >"$inputs/big-key"
models_win=$(winpath "$inputs/models.json")
key_win=$(winpath "$inputs/key")
refused_home="$work/windows/未创建 home"
refuse() {  # expected message, stdin, then the arguments after apply
  local expected=$1 input=$2; shift 2
  local status=0
  printf '%s' "$input" | CODEX_HOME=$(winpath "$refused_home") "$wine_loader" "$windows_cli" apply "$@" \
    >"$work/stdout" 2>"$work/stderr" || status=$?
  [ "$status" = 1 ] || fail "apply $* exited with $status, not 1"
  [ "$(tr -d '\r' <"$work/stderr")" = "$expected" ] || fail "apply $*: unexpected message: $(cat "$work/stderr")"
  [ ! -s "$work/stdout" ] || fail "apply $* printed: $(cat "$work/stdout")"
  [ ! -e "$refused_home" ] || fail "apply $* created the home"
}
missing=$(winpath "$inputs/missing.json")
refuse "读取 $missing 失败: 文件不存在" "" --api-base https://relay.example --models "$missing" --api-key-file "$key_win"
refuse "读取 $(winpath "$inputs") 失败: 不是普通文件" "" --api-base https://relay.example --models "$(winpath "$inputs")" \
  --api-key-file "$key_win"
refuse "读取 $(winpath "$inputs/big-key") 失败: 超过 64 KiB 上限" "" --api-base https://relay.example \
  --models "$models_win" --api-key-file "$(winpath "$inputs/big-key")"
refuse "api_key 必须是一行可见字符（不含空白和控制字符）" "" --api-base https://relay.example --models "$models_win" \
  --api-key-file "$(winpath "$inputs/two-lines")"
refuse "api_key 必须是一行可见字符（不含空白和控制字符）" $'sk-a b\r\n' --api-base https://relay.example \
  --models "$models_win"
refuse "读取 标准输入 失败: 超过 64 KiB 上限" "$(head -c 70000 /dev/zero | tr '\0' k)" --api-base https://relay.example \
  --models "$models_win"
refuse "api_base 必须是带主机名的 http:// 或 https:// 绝对地址" "" --api-base ftp://relay.example \
  --models "$models_win" --api-key-file "$key_win"
refuse "api_base 不能包含空白、控制字符、引号或反斜杠" "" --api-base 'https://relay.example/"x' \
  --models "$models_win" --api-key-file "$key_win"
echo "lumora-codex.exe: ${#steps[@]} steps on 3 homes match the Linux build; 8 bad inputs refused"
