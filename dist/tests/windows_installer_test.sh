#!/usr/bin/env bash
# Installs ZAV silently (/S) into a fresh wine prefix of its own, checks the
# installed files, the file type and "Open with" entries in the registry,
# the installer's version information and a round trip through the
# installed zav-cli.exe; then uninstalls silently and checks that the
# user's files and classes are as they were before. Also checks the
# portable zip. The prefix and its wine server end with the test.
# Usage: windows_installer_test.sh SETUP.exe PORTABLE.zip VERSION
set -euo pipefail
setup=$(realpath "$1")
zip=$(realpath "$2")
version=$3
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" HOME="$scratch/home" WINEDEBUG=-all LC_ALL=C.UTF-8
# No mono or gecko prompts, and no menu entries or file types on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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
# value KEY NAME: a registry value's data ("" for the default value), or
# nothing and a failure status when it is missing.
value() {
  local args=(/v "$2")
  [[ -z $2 ]] && args=(/ve)
  wine reg query "$1" "${args[@]}" 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *[^ ].* *REG_[A-Z_]* *//p' | grep .
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }
# The user's profile and classes, to compare before and after. A fresh
# prefix has no HKCU\Software\Classes (Windows always has one), so the
# key on its own counts as empty.
snapshot() {
  (cd "$WINEPREFIX/drive_c/users" && find . -path '*/Temp' -prune -o -print | LC_ALL=C sort)
  ! has_key 'HKCU\Software\Classes' ||
    wine reg query 'HKCU\Software\Classes' /s 2>/dev/null | tr -d '\r' |
    grep -v -x -e 'HKEY_CURRENT_USER\\Software\\Classes' -e '' || true
}

# The first start makes the prefix; its services would hold our output open.
wine cmd /c exit </dev/null >/dev/null 2>&1
local_app_data=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
app_data=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
win_dir="$local_app_data\\Programs\\ZAV"
dir=$(winepath -u "$win_dir" 2>/dev/null)
start_menu=$(winepath -u "$app_data\\Microsoft\\Windows\\Start Menu\\Programs" 2>/dev/null)
before=$(snapshot)

echo "== the installer's version information"
python3 - "$setup" "$version" <<'PY' || fail "version information"
import struct, sys
data = open(sys.argv[1], "rb").read()
want = [int(x) for x in sys.argv[2].split(".")] + [0]
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    sys.exit("no VS_FIXEDFILEINFO in the installer")
ms, ls, pms, pls = struct.unpack_from("<IIII", data, at + 8)
for what, hi, lo in (("file", ms, ls), ("product", pms, pls)):
    got = [hi >> 16, hi & 0xFFFF, lo >> 16, lo & 0xFFFF]
    if got != want:
        sys.exit(f"{what} version {got}, expected {want}")
for name in ("ProductVersion", "FileVersion", sys.argv[2]):
    if name.encode("utf-16-le") not in data:
        sys.exit(f"no {name} in the version strings")
PY

echo "== silent install into $win_dir"
wine "$setup" /S || fail "the installer failed"
for file in zav.exe zav-cli.exe README.txt LICENSE.txt uninstall.exe; do
  [[ -f $dir/$file ]] || fail "$file is not installed"
done
[[ -f $start_menu/ZAV.lnk ]] || fail "no Start menu entry"

echo "== registry"
open="\"$win_dir\\zav.exe\" \"%1\""
icon="\"$win_dir\\zav.exe\",0"
classes='HKCU\Software\Classes'
uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZAV'
# key|name|expected data (name empty: the default value)
checks=(
  "$classes\\.zav||ZAV.File"
  "$classes\\ZAV.File\\shell\\open\\command||$open"
  "$classes\\ZAV.File\\DefaultIcon||$icon"
  "$classes\\Applications\\zav.exe\\shell\\open\\command||$open"
  "$classes\\Applications\\zav.exe|FriendlyAppName|ZAV"
  "$uninstall|DisplayName|ZAV"
  "$uninstall|DisplayVersion|$version"
  "$uninstall|UninstallString|\"$win_dir\\uninstall.exe\""
  "$uninstall|QuietUninstallString|\"$win_dir\\uninstall.exe\" /S"
)
for check in "${checks[@]}"; do
  IFS='|' read -r key name expected <<<"$check"
  got=$(value "$key" "$name" || true)
  [[ $got == "$expected" ]] || fail "$key ${name:-(default)}: '$got', expected '$expected'"
done
has_key "$classes\\*\\OpenWithList\\zav.exe" || fail "ZAV is not in the Open with list"
wine reg query "$classes\\.zav\\OpenWithProgids" /v ZAV.File >/dev/null 2>&1 ||
  fail ".zav\\OpenWithProgids has no ZAV.File"
# Windows shows HKCU\Software\Classes to the shell merged into
# HKEY_CLASSES_ROOT; wine 8 does not merge them, so the shell's view (assoc,
# a double click) cannot be checked here.

echo "== round trip through the installed zav-cli.exe"
work="$scratch/work"
mkdir "$work"
head -c 100000 /dev/urandom >"$work/data.bin"
printf 'correct horse\r\n' >"$work/pw.txt"
(
  cd "$work"
  wine "$dir/zav-cli.exe" encrypt -q --password-file pw.txt data.bin
  wine "$dir/zav-cli.exe" decrypt -q --password-file pw.txt -o back.bin data.bin.zav
) || fail "zav-cli.exe failed"
cmp "$work/data.bin" "$work/back.bin" || fail "the round trip changed the file"
cmp -s "$work/data.bin" "$work/data.bin.zav" && fail "the protected file equals its source"
cli_version=$(wine "$dir/zav-cli.exe" --version 2>/dev/null | tr -d '\r')
[[ $cli_version == "zav-cli $version" ]] || fail "zav-cli.exe --version: '$cli_version'"

echo "== silent uninstall"
# The uninstaller runs from a copy in the temporary folder and returns at
# once; the server ends when it has.
wine "$dir/uninstall.exe" /S || fail "the uninstaller failed"
wineserver -w
[[ ! -e $dir ]] || fail "the program folder is left: $(ls -A "$dir")"
[[ ! -e $start_menu/ZAV.lnk ]] || fail "the Start menu entry is left"
for key in "$classes\\.zav" "$classes\\ZAV.File" "$classes\\Applications\\zav.exe" \
  "$classes\\*\\OpenWithList\\zav.exe" "$uninstall"; do
  has_key "$key" && fail "$key is left"
done
after=$(snapshot)
if [[ $after != "$before" ]]; then
  fail "the profile or the classes differ from before the install:"
  diff <(echo "$before") <(echo "$after") || true
fi

echo "== portable zip"
python3 - "$zip" "$version" <<'PY' || fail "portable zip"
import sys, zipfile
top = f"zav-{sys.argv[2]}/"
with zipfile.ZipFile(sys.argv[1]) as z:
    names = sorted(n for n in z.namelist() if not n.endswith("/"))
    want = sorted(top + n for n in ("zav.exe", "zav-cli.exe", "README.txt", "LICENSE.txt"))
    if names != want:
        sys.exit(f"zip holds {names}, expected {want}")
    for name in ("README.txt", "LICENSE.txt"):
        text = z.read(top + name)
        if text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"):
            sys.exit(f"{name} has line ends other than CRLF")
PY
mkdir "$scratch/portable"
(cd "$scratch/portable" && unzip -q "$zip")
cli_version=$(wine "$scratch/portable/zav-$version/zav-cli.exe" --version 2>/dev/null | tr -d '\r')
[[ $cli_version == "zav-cli $version" ]] || fail "the zip's zav-cli.exe --version: '$cli_version'"

if ((failures > 0)); then
  echo "$failures installer check(s) failed"
  exit 1
fi
echo "installer checks passed"
