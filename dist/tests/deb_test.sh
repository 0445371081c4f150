#!/usr/bin/env bash
# Checks the Debian package as a user gets it: its SHA256SUMS, lintian, the AppStream entry,
# the desktop entry and the manual pages; then unpacks it into a throwaway
# root and runs what it installed there: both programs' --version, zav-cli's
# help in Japanese, a round trip through zav-cli, the bash completion, and the association of
# application/x-zav with ZAV's desktop entry once the desktop and MIME
# databases of that root are built. The machine itself is not touched.
# Usage: deb_test.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

version=$(dpkg-deb -f "$deb" Version)
echo "== $(basename "$deb"): version $version"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
# The window's texts are Japanese: without a Japanese font they are boxes.
[[ $recommends == *fonts-noto-cjk* ]] || fail "the package does not recommend a Japanese font"

# No errors and no warnings. What lintian --info adds is of the info level:
# hardening-no-bindnow and hardening-no-fortify-functions (the build uses
# the compiler's defaults, not Debian's packaging flags) and
# binary-has-unneeded-section (CPack strips with plain strip).
echo "== SHA256SUMS"
# Beside the package, naming it, as sha256sum -c checks it.
(cd "$(dirname "$deb")" && grep -q "  $(basename "$deb")\$" SHA256SUMS && sha256sum --strict -c SHA256SUMS) ||
  fail "SHA256SUMS beside the package does not check it"

echo "== lintian"
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
  fail "lintian"

dpkg -x "$deb" "$root"
share="$root/usr/share"

echo "== appstreamcli validate"
# The component's ID is the desktop entry's name, zav, and not a reversed
# domain name: the project has no domain to name itself after.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
  "$share/metainfo/zav.metainfo.xml" || fail "appstreamcli validate"

echo "== desktop-file-validate"
desktop-file-validate "$share/applications/zav.desktop" || fail "desktop-file-validate"
for key in Name GenericName Comment Keywords; do
  grep -q "^$key\[ja\]=" "$share/applications/zav.desktop" || fail "the desktop entry has no $key[ja]"
done
grep -q '<p xml:lang="ja">' "$share/metainfo/zav.metainfo.xml" || fail "the AppStream entry has no Japanese description"

echo "== manual pages"
# man-db sets the Japanese pages with groff's Japanese line breaking, which
# it chooses by the folder the page is in.
for folder in man1:SECURITY ja/man1:セキュリティ; do
  security=${folder#*:}
  folder=$share/man/${folder%:*}
  [[ -f $folder/zav.1.gz && -f $folder/zav-cli.1.gz ]] || fail "manual pages missing in $folder"
  for page in "$folder"/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "${page#"$share"/}: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | grep -q "^$security" ||
      fail "${page#"$share"/} has no $security section"
  done
done

echo "== the installed programs"
[[ $("$root/usr/bin/zav-cli" --version) == "zav-cli $version" ]] ||
  fail "zav-cli --version: $("$root/usr/bin/zav-cli" --version)"
[[ $("$root/usr/bin/zav" --version) == "zav $version" ]] ||
  fail "zav --version: $("$root/usr/bin/zav" --version)"
# The catalogue, found from where the program is, in this root as in /usr.
[[ -f $share/locale/ja/LC_MESSAGES/zav-cli.mo ]] || fail "no Japanese catalogue for zav-cli"
usage=$(env -u ZAV_LOCALEDIR -u LANGUAGE LC_ALL=ja_JP.UTF-8 "$root/usr/bin/zav-cli" --help | head -n 1)
[[ $usage == "使い方: zav-cli encrypt [options] SOURCE..." ]] ||
  fail "the installed zav-cli --help under ja_JP.UTF-8 begins '$usage'"
# The window's help, from the same catalogue.
usage=$(env -u ZAV_LOCALEDIR -u LANGUAGE LC_ALL=ja_JP.UTF-8 "$root/usr/bin/zav" --help | head -n 1)
[[ $usage == "使い方: zav [FILE]" ]] || fail "the installed zav --help under ja_JP.UTF-8 begins '$usage'"
work="$root/work"
mkdir "$work"
head -c 100000 /dev/urandom >"$work/data.bin"
printf 'correct horse\n' >"$work/pw"
"$root/usr/bin/zav-cli" encrypt -q --password-file "$work/pw" "$work/data.bin"
"$root/usr/bin/zav-cli" decrypt -q --password-file "$work/pw" -o "$work/back.bin" "$work/data.bin.zav"
cmp "$work/data.bin" "$work/back.bin" || fail "round trip through the installed zav-cli"
cmp -s "$work/data.bin" "$work/data.bin.zav" && fail "the protected file equals its source"

echo "== bash completion"
offers=$(bash -c 'source "$1" && COMP_WORDS=(zav-cli de) COMP_CWORD=1 && _zav_cli && echo "${COMPREPLY[*]}"' \
  bash "$share/bash-completion/completions/zav-cli")
[[ $offers == decrypt ]] || fail "installed completion offers '$offers' for 'zav-cli de'"
[[ -f $share/zsh/vendor-completions/_zav-cli ]] || fail "no zsh completion"

echo "== dependencies"
# Resolving only: apt-get -s installs nothing.
apt-get install -s -q "$deb" >"$root/apt.log" 2>&1 || {
  cat "$root/apt.log"
  fail "apt-get cannot resolve the package's dependencies"
}

echo "== desktop and MIME databases"
XDG_DATA_DIRS="$share" update-mime-database "$share/mime"
update-desktop-database "$share/applications"
grep -q '^application/x-zav=zav.desktop' "$share/applications/mimeinfo.cache" ||
  fail "the desktop database has no application/x-zav=zav.desktop"
[[ -f $share/mime/application/x-zav.xml ]] || fail "the MIME database has no application/x-zav"
default=$(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
  XDG_DATA_DIRS="$share" XDG_DATA_HOME="$root/home/.local/share" \
  XDG_CONFIG_HOME="$root/home/.config" XDG_CONFIG_DIRS="$root/etc/xdg" \
  xdg-mime query default application/x-zav)
[[ $default == zav.desktop ]] || fail "xdg-mime query default application/x-zav: '$default'"

if ((failures > 0)); then
  echo "$failures package check(s) failed"
  exit 1
fi
echo "package checks passed"
