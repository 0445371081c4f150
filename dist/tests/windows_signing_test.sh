#!/usr/bin/env bash
# Builds the Windows installer and zip again, signed with a throwaway
# self-signed certificate made here, through the same package script as the
# build (given the key as ZAV_SIGN_PKCS12 and ZAV_SIGN_PASSWORD_FILE), and
# checks with osslsigncode verify that both programs in the zip, the
# installer, and the uninstaller that it installs are signed by it; that
# SHA256SUMS beside them checks the signed packages; that the password shows
# nowhere in the output; and that a wrong password fails and leaves the
# program as it was.
# Usage: windows_signing_test.sh PACKAGE_SCRIPT VERSION
set -euo pipefail
package_script=$(realpath "$1")
version=$2
here=$(dirname "$(realpath "$0")")
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" HOME="$scratch/home" WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
mkdir -p "$HOME"
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

echo "== a throwaway code-signing certificate"
key=$scratch/key
mkdir -m 700 "$key"
password=$(openssl rand -hex 16)
printf '%s\n' "$password" >"$key/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=ZAV signing test" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$key/key.pem" -out "$key/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$key/key.pem" -in "$key/cert.pem" -out "$key/sign.p12" \
  -passout "file:$key/password"

echo "== signed packages"
out=$scratch/out
mkdir "$out"
log=$scratch/log
if ! cmake -DZAV_SIGN_PKCS12="$key/sign.p12" -DZAV_SIGN_PASSWORD_FILE="$key/password" \
  -DSETUP="$out/setup.exe" -DZIP="$out/portable.zip" -DSTAGE="$out/stage" \
  -P "$package_script" >"$log" 2>&1; then
  cat "$log"
  fail "the signed packages were not written"
fi
grep -qF "$password" "$log" && fail "the password is in the output"

# signed FILE...: each carries a valid signature by the throwaway certificate.
signed() {
  local file
  for file in "$@"; do
    if ! osslsigncode verify -CAfile "$key/cert.pem" -in "$file" >"$scratch/verify" 2>&1; then
      cat "$scratch/verify"
      fail "$(basename "$file") is not signed by the throwaway certificate"
    elif ! grep -q "CN=ZAV signing test" "$scratch/verify"; then
      fail "$(basename "$file") is signed by someone else"
    fi
  done
}
mkdir "$scratch/portable"
(cd "$scratch/portable" && unzip -q "$out/portable.zip")
signed "$out/setup.exe" "$scratch/portable/zav-$version/zav.exe" "$scratch/portable/zav-$version/zav-cli.exe"
# The sums beside them are those of the signed packages.
[[ $(cut -d ' ' -f 3 "$out/SHA256SUMS" | tr '\n' ' ') == "portable.zip setup.exe " ]] ||
  fail "SHA256SUMS names other files: $(cat "$out/SHA256SUMS")"
(cd "$out" && sha256sum --strict -c SHA256SUMS) || fail "SHA256SUMS does not check the signed packages"

echo "== the installed programs and uninstaller"
wine cmd /c exit </dev/null >/dev/null 2>&1
wine "$out/setup.exe" /S || fail "the signed installer failed"
dir=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')\\Programs\\ZAV" 2>/dev/null)
signed "$dir/zav.exe" "$dir/zav-cli.exe" "$dir/uninstall.exe"
wine "$dir/zav-cli.exe" --version >/dev/null 2>&1 || fail "the signed zav-cli.exe does not start"

echo "== a wrong password"
cp "$scratch/portable/zav-$version/zav-cli.exe" "$scratch/victim.exe"
osslsigncode remove-signature -in "$scratch/victim.exe" -out "$scratch/unsigned.exe" >/dev/null 2>&1
cp "$scratch/unsigned.exe" "$scratch/victim.exe"
printf 'not the password\n' >"$key/wrong"
if cmake -DSIGN_FILE="$scratch/victim.exe" -DOSSLSIGNCODE="$(command -v osslsigncode)" \
  -DZAV_SIGN_PKCS12="$key/sign.p12" -DZAV_SIGN_PASSWORD_FILE="$key/wrong" \
  -P "$here/../windows/sign.cmake" >"$log" 2>&1; then
  fail "signing with a wrong password succeeded"
fi
cmp -s "$scratch/victim.exe" "$scratch/unsigned.exe" || fail "a failed signing changed the program"
[[ ! -e $scratch/victim.exe.signed ]] || fail "a failed signing left its output"

if ((failures > 0)); then
  echo "$failures signing check(s) failed"
  exit 1
fi
echo "signing checks passed"
