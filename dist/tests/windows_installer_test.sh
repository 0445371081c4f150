#!/usr/bin/env bash
# Installs ZAV silently (/S) into a fresh wine prefix of its own, checks the
# installed files, the file type, "Open with", Explorer's menu items and
# "Send to" in the registry and the folders,
# the installer's version information, a round trip through the
# installed zav-cli.exe and its help in Japanese and English; then uninstalls silently and checks that the
# user's files and classes are as they were before. Also checks the
# SHA256SUMS beside the packages, the portable zip, the programs' version
# information, the users' README.txt,
# and that the installer's pages speak Japanese under a Japanese interface
# language and English under another. Installed through its pages in
# Japanese, with the desktop shortcut ticked, the menu items and the file
# type have Japanese names, and zav.exe takes a file from each way in as
# Explorer starts it (the menu items' commands, "Send to" and a drop on the
# desktop shortcut); the uninstaller takes them all away again. The prefix
# and its wine server end with the test.
# Its Japanese pages, at 96 and 144 dpi, show every label whole and no
# text of the tool that built it.
# Usage: windows_installer_test.sh SETUP.exe PORTABLE.zip VERSION COPYRIGHT_LINE HOLDER CLIPPED_TEXTS.exe
# The pages are looked at on the X server of tools/with_display.sh --x;
# CLIPPED_TEXTS.exe reads what their controls show.
set -euo pipefail
setup=$(realpath "$1")
zip=$(realpath "$2")
version=$3
copyright_line=$4
holder=$5
clipped_texts=$(realpath "$6")
here=$(dirname "$(realpath "$0")")
x_display=${DISPLAY:-}
unset DISPLAY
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
# Wine takes the interface language from the locale, which must exist.
if ! locale -a | grep -qi '^ja_JP\.utf-\?8$'; then
  echo "generating the ja_JP.UTF-8 locale"
  sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen && locale-gen >/dev/null ||
    fail "cannot generate the ja_JP.UTF-8 locale (the locales package, as root)"
fi
# value KEY NAME: a registry value's data ("" for the default value), or
# nothing and a failure status when it is missing. Read under a Japanese
# locale, whose code page holds the Japanese names.
value() {
  local args=(/v "$2")
  [[ -z $2 ]] && args=(/ve)
  LC_ALL=ja_JP.UTF-8 wine reg query "$1" "${args[@]}" 2>/dev/null | iconv -f CP932 -t UTF-8 |
    tr -d '\r' | sed -n 's/^ *[^ ].* *REG_[A-Z_]* *//p' | grep .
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
user_profile=$(wine cmd /c echo %USERPROFILE% 2>/dev/null | tr -d '\r')
win_dir="$local_app_data\\Programs\\ZAV"
dir=$(winepath -u "$win_dir" 2>/dev/null)
start_menu=$(winepath -u "$app_data\\Microsoft\\Windows\\Start Menu\\Programs" 2>/dev/null)
win_send_to="$app_data\\Microsoft\\Windows\\SendTo"
send_to=$(winepath -u "$win_send_to" 2>/dev/null)
win_desktop="$user_profile\\Desktop"
desktop=$(winepath -u "$win_desktop" 2>/dev/null)
before=$(snapshot)

# version_info PROGRAM...: each program's versions, and a Japanese and an
# English block, both with the company and the copyright of LICENSE.
version_info() {
  python3 - "$version" "$copyright_line" "$holder" "$@" <<'PY'
import os, sys
sys.path.insert(0, os.environ["HERE"])
from version_info import version_info
version, line, holder, programs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
want = [int(x) for x in version.split(".")] + [0]
failed = False
for program in programs:
    info = version_info(open(program, "rb").read())
    problems = [f"{what} {info[what]}" for what in ("file_version", "product_version")
                if info[what] != want]
    for lang in ("0411", "0409"):
        blocks = [b for b in info["strings"] if b.startswith(lang)]
        if not blocks:
            problems.append(f"no {lang} block")
        for block in blocks:
            strings = info["strings"][block]
            for key, value in (("CompanyName", holder), ("LegalCopyright", line),
                               ("ProductVersion", version)):
                if strings.get(key) != value:
                    problems.append(f"{block} {key} {strings.get(key)!r}, expected {value!r}")
    if problems:
        print(f"{program}: " + "; ".join(problems))
        failed = True
sys.exit(failed)
PY
}
# users_text FILE...: the users' README.txt as Windows' editors read it,
# not Markdown, and Japanese before English.
users_text() {
  python3 - "$@" <<'PY'
import re, sys
failed = False
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    problems = []
    if not data.startswith(b"\xef\xbb\xbf"):
        problems.append("no UTF-8 byte order mark")
    if data.count(b"\n") == 0 or data.count(b"\n") != data.count(b"\r\n"):
        problems.append("line ends other than CRLF")
    text = data.decode("utf-8-sig")
    markdown = [line for line in text.splitlines()
                if re.match(r"\s*(#{1,6} |```|\|.*\|$|[-*] \[)", line) or "](" in line
                or re.search(r"\*\*\S|`[^`]+`", line)]
    if markdown:
        problems.append(f"Markdown: {markdown[:3]}")
    japanese = re.search(r"[\u3040-\u30ff\u4e00-\u9fff]{4}", text)
    english = text.find("Security note")
    if not japanese or english < 0 or japanese.start() > english:
        problems.append("not Japanese first, then English")
    if problems:
        print(f"{path}: " + "; ".join(problems))
        failed = True
sys.exit(failed)
PY
}
export HERE=$here

echo "== the installer's version information"
version_info "$setup" || fail "the installer's version information"

echo "== silent install into $win_dir"
wine "$setup" /S || fail "the installer failed"
for file in zav.exe zav-cli.exe README.txt LICENSE.txt uninstall.exe locale/ja/LC_MESSAGES/zav-cli.mo; do
  [[ -f $dir/$file ]] || fail "$file is not installed"
done
[[ -f $start_menu/ZAV.lnk ]] || fail "no Start menu entry"
[[ -f $send_to/ZAV.lnk ]] || fail "no Send to entry"
[[ ! -e $desktop/ZAV.lnk ]] || fail "a silent install made a desktop shortcut"
version_info "$dir/zav.exe" "$dir/zav-cli.exe" || fail "the programs' version information"
users_text "$dir/README.txt" || fail "the installed README.txt"

echo "== registry"
open="\"$win_dir\\zav.exe\" \"%1\""
icon="\"$win_dir\\zav.exe\",0"
classes='HKCU\Software\Classes'
uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZAV'
protect_verb="$classes\\*\\shell\\ZAV.Protect"
restore_verb="$classes\\SystemFileAssociations\\.zav\\shell\\ZAV.Restore"
# names LANGUAGE|PROTECT|RESTORE|FILE TYPE: the names that the installer,
# run in LANGUAGE, gives the menu items and the file type.
names() {
  local language protect restore file_type
  IFS="|" read -r language protect restore file_type <<<"$1"
  local check got
  for check in "$protect_verb|$protect" "$restore_verb|$restore" "$classes\\ZAV.File|$file_type"; do
    got=$(value "${check%|*}" "" || true)
    [[ $got == "${check##*|}" ]] || fail "in $language, ${check%|*} is named '$got', expected '${check##*|}'"
  done
}
names "English|Protect with ZAV|Restore with ZAV|ZAV protected file"
# key|name|expected data (name empty: the default value)
checks=(
  "$classes\\.zav||ZAV.File"
  "$classes\\ZAV.File\\shell\\open\\command||$open"
  "$classes\\ZAV.File\\DefaultIcon||$icon"
  "$classes\\Applications\\zav.exe\\shell\\open\\command||$open"
  "$classes\\Applications\\zav.exe|FriendlyAppName|ZAV"
  "$protect_verb\\command||$open"
  "$protect_verb|MultiSelectModel|Single"
  "$protect_verb|Icon|$win_dir\\zav.exe"
  "$restore_verb\\command||$open"
  "$restore_verb|MultiSelectModel|Single"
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
# usage LOCALE PROGRAM: the first line of the program's help, with wine's
# interface language that of LOCALE. Read without a console, it comes in
# that locale's ANSI code page.
usage() {
  local code_page=CP1252
  [[ $1 == ja_* ]] && code_page=CP932
  LC_ALL=$1 wine "$2" --help 2>/dev/null | head -n 1 | iconv -f "$code_page" -t UTF-8 | tr -d '\r'
}
for want in "ja_JP.UTF-8|使い方: zav-cli encrypt [options] SOURCE..." \
  "C.UTF-8|Usage: zav-cli encrypt [options] SOURCE..."; do
  IFS='|' read -r loc expected <<<"$want"
  got=$(usage "$loc" "$dir/zav-cli.exe")
  [[ $got == "$expected" ]] || fail "the installed zav-cli.exe --help under $loc: '$got'"
done

echo "== silent uninstall"
# The uninstaller runs from a copy in the temporary folder and returns at
# once; the server ends when it has.
wine "$dir/uninstall.exe" /S || fail "the uninstaller failed"
wineserver -w
# removed: what the uninstaller must have taken away, and nothing else.
removed() {
  [[ ! -e $dir ]] || fail "the program folder is left: $(ls -A "$dir")"
  local link key
  for link in "$start_menu/ZAV.lnk" "$send_to/ZAV.lnk" "$desktop/ZAV.lnk"; do
    [[ ! -e $link ]] || fail "$link is left"
  done
  for key in "$classes\\.zav" "$classes\\ZAV.File" "$classes\\Applications\\zav.exe" \
    "$classes\\*\\OpenWithList\\zav.exe" "$protect_verb" "$restore_verb" "$uninstall"; do
    has_key "$key" && fail "$key is left"
  done
  local after
  after=$(snapshot)
  if [[ $after != "$before" ]]; then
    fail "the profile or the classes differ from before the install:"
    diff <(echo "$before") <(echo "$after") || true
  fi
}
removed

echo "== SHA256SUMS"
# Beside the packages, naming both, as sha256sum -c checks them.
(cd "$(dirname "$setup")" && for package in "$setup" "$zip"; do
  grep -q "  $(basename "$package")\$" SHA256SUMS || exit 1
done && sha256sum --strict -c SHA256SUMS) || fail "SHA256SUMS beside the packages does not check both"

echo "== portable zip"
python3 - "$zip" "$version" <<'PY' || fail "portable zip"
import sys, zipfile
top = f"zav-{sys.argv[2]}/"
with zipfile.ZipFile(sys.argv[1]) as z:
    names = sorted(n for n in z.namelist() if not n.endswith("/"))
    want = sorted(top + n for n in ("zav.exe", "zav-cli.exe", "README.txt", "LICENSE.txt",
                                    "locale/ja/LC_MESSAGES/zav-cli.mo"))
    if names != want:
        sys.exit(f"zip holds {names}, expected {want}")
    text = z.read(top + "LICENSE.txt")
    if text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"):
        sys.exit("LICENSE.txt has line ends other than CRLF")
PY
mkdir "$scratch/portable"
(cd "$scratch/portable" && unzip -q "$zip")
users_text "$scratch/portable/zav-$version/README.txt" || fail "the zip's README.txt"
cli_version=$(wine "$scratch/portable/zav-$version/zav-cli.exe" --version 2>/dev/null | tr -d '\r')
[[ $cli_version == "zav-cli $version" ]] || fail "the zip's zav-cli.exe --version: '$cli_version'"
got=$(usage ja_JP.UTF-8 "$scratch/portable/zav-$version/zav-cli.exe")
[[ $got == "使い方: zav-cli encrypt [options] SOURCE..." ]] ||
  fail "the zip's zav-cli.exe --help under ja_JP.UTF-8: '$got'"

echo "== the installer's language"
# caption LOCALE: the caption of the installer's window, started in LOCALE
# and ended once it shows.
caption() {
  local pid name=""
  LC_ALL=$1 DISPLAY=$x_display wine "$setup" </dev/null >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 150); do
    name=$(DISPLAY=$x_display xdotool search --onlyvisible --name '^ZAV ' getwindowname %@ 2>/dev/null |
      head -n 1) && [[ -n $name ]] && break
    sleep 0.2
  done
  wineserver -k 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  echo "$name"
}
if [[ -z $x_display ]]; then
  fail "no X server to show the installer's pages on (run the test through tools/with_display.sh --x)"
else
  for want in "ja_JP.UTF-8|ZAV $version セットアップ" "C.UTF-8|ZAV $version Setup"; do
    IFS='|' read -r loc expected <<<"$want"
    got=$(caption "$loc")
    [[ $got == "$expected" || $got == "$expected " ]] ||
      fail "the installer under $loc is captioned '$got', expected '$expected'"
  done
fi

echo "== the Japanese pages, whole, at 96 and 144 dpi"
# page TITLE SHOWN WHAT: the page of the window titled TITLE... that shows
# a control whose text begins with SHOWN: no label cut off, and no text of
# the tool that built the installer.
page() {
  local seen status=0
  # The font of the installer's Japanese pages (makensis's Japanese.nlf).
  seen=$(LC_ALL=ja_JP.UTF-8 xwine "$clipped_texts" "ＭＳ Ｐゴシック" 9 "$1" "$2" 2>/dev/null |
    tr -d '\r') || status=$?
  ((status == 0)) || fail "$3: $(grep -v '^whole ' <<<"$seen")"
  grep -q 'Nullsoft' <<<"$seen" && fail "$3 names the tool that built it"
  return 0
}
# The first program of a server starts the desktop, which draws on the X
# server only when that program does.
xwine() { DISPLAY=$x_display wine "$@"; }
# walk PROGRAM TITLE SHOWN WHAT SHOWN WHAT: the program's first page, Enter,
# and the page that comes then, each checked by page; then its server ends.
walk() {
  LC_ALL=ja_JP.UTF-8 xwine "$1" </dev/null >/dev/null 2>&1 &
  page "$2" "$3" "$4"
  DISPLAY=$x_display xdotool key Return
  page "$2" "$5" "$6"
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
if [[ -n $x_display ]]; then
  for dpi in 96 144; do
    xwine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
      </dev/null >/dev/null 2>&1
    walk "$setup" "ZAV $version セットアップ" "インストール(&I)" "the folder page at $dpi dpi" \
      "完了(&F)" "the finish page at $dpi dpi"
    xwine "$setup" /S || fail "the installer failed"
    # The uninstaller runs from a copy in the temporary folder. Its last
    # page once done: until then its line of progress names each file it
    # removes.
    walk "$dir/uninstall.exe" "ZAV $version アンインストール" "ｱﾝｲﾝｽﾄｰﾙ(&U)" \
      "the uninstaller's first page at $dpi dpi" "完了" "the uninstaller's last page at $dpi dpi"
  done
fi

echo "== the ways in, installed through the Japanese pages"
# comes TITLE: whether a window titled TITLE shows within 20 s.
comes() {
  local window
  for _ in $(seq 100); do
    for window in $(DISPLAY=$x_display xdotool search --onlyvisible --name . 2>/dev/null); do
      [[ $(DISPLAY=$x_display xdotool getwindowname "$window" 2>/dev/null) == "$1" ]] && return 0
    done
    sleep 0.2
  done
  return 1
}
# way_in WHAT TITLE COMMAND...: COMMAND starts zav.exe as Explorer does, and
# zav.exe shows TITLE, the first window of the run of the file it was given.
way_in() {
  local what=$1 title=$2 pid
  shift 2
  LC_ALL=ja_JP.UTF-8 xwine "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
  comes "$title" || fail "$what: zav.exe shows no window \"$title\""
  wineserver -k 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
# verb KEY FILE: the command of the menu item KEY, with FILE for %1, as a
# batch file that runs it as written.
verb() {
  local command
  command=$(value "$1\\command" "") || fail "$1 has no command"
  printf '%s\r\n' "${command//%1/$2}" >"$files/verb.bat"
  echo "$win_files\\verb.bat"
}
if [[ -n $x_display ]]; then
  LC_ALL=ja_JP.UTF-8 xwine "$setup" </dev/null >/dev/null 2>&1 &
  installer=$!
  page "ZAV $version セットアップ" "インストール(&I)" "the folder page"
  DISPLAY=$x_display xdotool key Return
  page "ZAV $version セットアップ" "完了(&F)" "the finish page"
  # By the check boxes' access keys: the desktop shortcut ticked, and ZAV
  # not started at the end.
  DISPLAY=$x_display xdotool key alt+d alt+r Return
  wait "$installer" || fail "the installer failed"
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  names "Japanese|ZAV で保護|ZAV で元に戻す|ZAV で保護されたファイル"
  [[ -f $desktop/ZAV.lnk ]] || fail "no desktop shortcut, though its box was ticked"
  win_files='C:\zav-ways-in'
  files=$(winepath -u "$win_files" 2>/dev/null)
  mkdir -p "$files"
  cp "$here/../../tests/data/ascii.txt.zav" "$files/"
  printf 'a file to protect\n' >"$files/report.pdf"
  printf 'another\n' >"$files/a b.pdf"
  # Explorer quotes a file only when its name has a blank, and zav.exe takes
  # the first of several: here the .zav file, whose run asks its password.
  way_in '"Send to" with two files' ﾊﾟｽﾜｰﾄﾞ \
    start "$win_send_to\\ZAV.lnk" "$win_files\\ascii.txt.zav" "$win_files\\a b.pdf"
  way_in "a drop on the desktop shortcut" ファイル名を指定 \
    start "$win_desktop\\ZAV.lnk" "$win_files\\report.pdf"
  way_in '"ZAV で保護"' ファイル名を指定 cmd /c "$(verb "$protect_verb" "$win_files\\a b.pdf")"
  way_in '"ZAV で元に戻す"' ﾊﾟｽﾜｰﾄﾞ cmd /c "$(verb "$restore_verb" "$win_files\\ascii.txt.zav")"
  LC_ALL=ja_JP.UTF-8 wine "$dir/uninstall.exe" /S || fail "the uninstaller failed"
  wineserver -w
  removed
fi

if ((failures > 0)); then
  echo "$failures installer check(s) failed"
  exit 1
fi
echo "installer checks passed"
