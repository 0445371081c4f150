#!/usr/bin/env bash
# Checks the Debian package as a user gets it: its SHA256SUMS, lintian, the AppStream entry,
# the desktop entry and the manual pages; then unpacks it into a throwaway
# root and runs what it installed there: both programs' --version, zav-cli's
# help in Japanese, a round trip through zav-cli, the bash completion, the association of
# application/x-zav with ZAV's desktop entry once the desktop and MIME
# databases of that root are built, and the file managers' menu entries
# (file_manager_test.py). Last, it installs the package with dpkg into a
# clean root that holds only what apt installs with it without recommended
# packages, starts the window there with a file on an X server of its own
# (clean_root_window.sh), and removes the package again. The machine itself
# is not touched.
# Usage: deb_test.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
root=$(mktemp -d)
clean=$(mktemp -d)
trap 'rm -rf "$root" "$clean"' EXIT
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

echo "== the file managers' menus"
# Debian's own python3, which has gi and python3-nautilus's typelib.
/usr/bin/python3 "$here/file_manager_test.py" "$root" || fail "the file managers' menu entries"

echo "== installed alone, in a clean root"
# What apt installs with the package on a system that has nothing yet, and
# without recommended packages: the closure of its Depends.
apt_clean=(-q -o Dir::State::status=/dev/null -o Debug::NoLocking=1)
closure=$(apt-get -s "${apt_clean[@]}" install --no-install-recommends "$deb" 2>&1 | awk '/^Inst /{print $2}') ||
  true
# Whichever packages hold them in this release: the xcb platform plugin,
# without which the window cannot start, and the Japanese texts of Qt's file
# dialogs.
for file in '*/qt6/plugins/platforms/libqxcb.so' '*/qt6/translations/qtbase_ja.qm'; do
  owner=$(dpkg -S "$file" 2>/dev/null | head -n 1 | cut -d: -f1) || true
  if [[ -z $owner ]]; then
    fail "no installed package holds $file here (tools/deps.sh installs them)"
  elif ! grep -qx "$owner" <<<"$closure"; then
    fail "$owner, which holds $file, is not among what the package installs without recommends"
  fi
done
# Those packages, unpacked into the clean root, and the package installed
# there by dpkg.
mkdir -p "$clean/debs/partial" "$clean/root/var/lib/dpkg/info" "$clean/root/var/lib/dpkg/updates"
touch "$clean/root/var/lib/dpkg/status" "$clean/root/var/lib/dpkg/available"
download() {
  apt-get "${apt_clean[@]}" -o Dir::Cache::archives="$clean/debs" --download-only -y \
    install --no-install-recommends "$deb" >"$clean/download.log" 2>&1
}
# A package list older than the archive names files it no longer has.
download || { [[ $(id -u) -eq 0 ]] && apt-get update -q >/dev/null && download; } || {
  cat "$clean/download.log"
  fail "apt-get cannot download what the package depends on"
}
for package in "$clean"/debs/*.deb; do dpkg-deb -x "$package" "$clean/root"; done
export PATH="$PATH:/usr/sbin:/sbin"
dpkg_root=(dpkg --root="$clean/root" --force-not-root --force-depends)
"${dpkg_root[@]}" -i "$deb" >"$clean/dpkg.log" 2>&1 || {
  cat "$clean/dpkg.log"
  fail "dpkg cannot install the package into the clean root"
}
# Root enters it with chroot, others through a user namespace of their own.
enter=("$(command -v chroot)")
[[ $(id -u) -eq 0 ]] || enter=("$(command -v unshare)" -r "${enter[@]}")
if "${enter[@]}" "$clean/root" /usr/bin/zav --version >/dev/null 2>&1; then
  "$here/../../tools/with_display.sh" --x bash "$here/clean_root_window.sh" "$clean/root" "${enter[@]}" ||
    fail "the window from the clean root"
else
  echo "skipped the window: the clean root cannot be entered here (${enter[*]})"
fi
"${dpkg_root[@]}" -r zav >"$clean/dpkg.log" 2>&1 || {
  cat "$clean/dpkg.log"
  fail "dpkg cannot remove the package from the clean root"
}
# Nothing of the package stays, its file managers' entries among it.
left=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | while read -r file; do
  [[ -e $clean/root$file ]] && echo "$file"
done) || true
[[ -z $left ]] || fail "removing the package left: $left"

if ((failures > 0)); then
  echo "$failures package check(s) failed"
  exit 1
fi
echo "package checks passed"
