#!/usr/bin/env bash
# Signs one Windows program in place with an Authenticode signature
# (osslsigncode, SHA-256), for scripts/package-windows.sh and the NSIS
# uninstaller step it sets up. The settings come from the environment
# (docs/packaging.md):
#   LUMORA_SIGNING_CERTIFICATE  the certificate, with its chain (PEM or DER)
#   LUMORA_SIGNING_KEY          its private key (PEM or DER)
#   LUMORA_SIGNING_PASSWORD_FILE  the key's password, when it has one
#   LUMORA_TIMESTAMP_URL        an RFC 3161 time-stamp server, optional
#
#   scripts/windows/sign-file.sh <file.exe>
set -euo pipefail
file=${1:?file to sign}
: "${LUMORA_SIGNING_CERTIFICATE:?}" "${LUMORA_SIGNING_KEY:?}"
options=(-h sha256 -n "Lumora" -certs "$LUMORA_SIGNING_CERTIFICATE" -key "$LUMORA_SIGNING_KEY")
# The password stays out of the command line (and so out of ps).
[ -n "${LUMORA_SIGNING_PASSWORD_FILE:-}" ] && options+=(-readpass "$LUMORA_SIGNING_PASSWORD_FILE")
[ -n "${LUMORA_TIMESTAMP_URL:-}" ] && options+=(-ts "$LUMORA_TIMESTAMP_URL")
signed=$file.signed
rm -f "$signed"
if ! osslsigncode sign "${options[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
  cat "$signed.log" >&2
  rm -f "$signed" "$signed.log"
  echo "sign-file: cannot sign $file" >&2
  exit 1
fi
rm -f "$signed.log"
mv -f "$signed" "$file"
