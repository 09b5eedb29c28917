#!/usr/bin/env bash
# Signs Windows programs and installers in place (Authenticode, SHA-256) with osslsigncode: the
# step a release runs on what tools/windows/package.sh puts in the zip and the MSI. The
# certificate comes from the environment, never from the repository, and its password from a file,
# never from a command line:
#   FRELK_SIGNING_PKCS12          the code-signing certificate with its key (.p12 / .pfx)
#   FRELK_SIGNING_PASSWORD_FILE   a file whose first line is the PKCS#12 password
#   FRELK_SIGNING_TIMESTAMP_URL   optional: an RFC 3161 time-stamping service, so that the
#                                 signatures stay valid after the certificate expires
# Usage: tools/windows/sign.sh FILE...
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: tools/windows/sign.sh FILE..." >&2; exit 2; }
: "${FRELK_SIGNING_PKCS12:?names no certificate (.p12) to sign with}"
: "${FRELK_SIGNING_PASSWORD_FILE:?names no file with the password of the certificate}"
command -v osslsigncode >/dev/null || { echo "ERROR: osslsigncode is missing (apt-get install osslsigncode)" >&2; exit 1; }
timestamp=()
[ -n "${FRELK_SIGNING_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$FRELK_SIGNING_TIMESTAMP_URL")

for file in "$@"; do
  signed=$file.signed
  rm -f "$signed"
  if ! osslsigncode sign -pkcs12 "$FRELK_SIGNING_PKCS12" -readpass "$FRELK_SIGNING_PASSWORD_FILE" -h sha256 \
    -n "Frelk Solen 3 OS Update" -i "https://frelk.example/os-update" "${timestamp[@]}" \
    -in "$file" -out "$signed" >/dev/null; then
    rm -f "$signed"
    echo "ERROR: could not sign $file (see above)" >&2
    exit 1
  fi
  mv "$signed" "$file"
  echo "Signed $file"
done
