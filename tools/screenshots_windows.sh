#!/usr/bin/env bash
# Renews the pictures of zav.exe's windows in docs/screenshots/windows: the
# program runs under wine on an X server of its own with a window manager for
# the frames (tools/with_display.sh), is driven with xdotool, and each window
# is taken with ImageMagick's import. Needs a
# Windows build (tools/test_windows.sh or cmake --build --preset windows) and
# the packages of tools/deps.sh --screenshots.
#
# The prefix is the script's own, with a Japanese locale and IPA fonts
# standing in for "ＭＳ Ｐゴシック"; the program does not rely on them: it asks
# for the named font and makes a label's text smaller where a substitute runs
# wider.
#
# With --high-contrast it takes docs/screenshots/windows/high-contrast
# instead: every window under a black high-contrast scheme, which wine
# cannot switch to, drawn by the window tests' own scheme
# (HighContrastTest in win32_main_window_test) and taken there. With
# --installer, docs/screenshots/windows/installer: the installer's and the
# uninstaller's Japanese pages at 96 and 144 dpi (the build's
# zav-VERSION-setup.exe).
set -euo pipefail
cd "$(dirname "$0")/.."

exe=$PWD/build/windows/src/app/win32/zav.exe
out=$PWD/docs/screenshots/windows
[[ -x $exe ]] || { echo "build zav.exe first: cmake --build --preset windows" >&2; exit 1; }
mkdir -p "$out"
tests=$PWD/build/windows/src/app/win32/win32_main_window_test.exe
if [[ ${1:-} == --high-contrast && ! -f $tests ]]; then
  echo "build the window tests first: cmake --build --preset windows" >&2
  exit 1
fi

export WINEPREFIX=$PWD/build/windows/screenshot-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine takes its code page (932) and its Japanese texts from the locale.
if ! locale -a | grep -qi '^ja_JP\.utf-\?8$'; then
  echo "generating the ja_JP.UTF-8 locale" >&2
  sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen && locale-gen >/dev/null
fi
export LC_ALL=ja_JP.UTF-8
# The rest on an X server of its own, with the prefix drawing there.
if [[ -z ${ZAV_SCREENSHOT_DISPLAY:-} ]]; then
  exec env ZAV_SCREENSHOT_DISPLAY=1 tools/with_display.sh --x --wine --screen 1024x768 "$0" "$@"
fi
. tools/x_windows.sh

# Marlett draws the frames' boxes (close, scroll arrows). Debian's wine finds
# it (fonts-wine) only in the prefix's own font folder.
marlett=/usr/share/wine/fonts/marlett.ttf
[[ -f $marlett ]] || { echo "$marlett is missing: tools/deps.sh --screenshots installs it" >&2; exit 1; }
cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
for face in "ＭＳ Ｐゴシック" "MS PGothic" "MS UI Gothic"; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "IPAPGothic" /f >/dev/null 2>&1
done
if [[ ${1:-} == --installer ]]; then
  setup=$(ls build/windows/zav-*-setup.exe | head -n 1)
  mkdir -p "$out/installer"
  page() {  # page NAME TITLE: the window whose title begins with TITLE, once it shows
    local window
    window=$(xdotool search --sync --onlyvisible --name "^$2" | head -n 1)
    sleep 1.5
    import -window "$window" -frame "$out/installer/$1.png"
    echo "$out/installer/$1.png"
  }
  restart() { wineserver -k || true; wineserver -w || true; }
  programs=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')\\Programs\\ZAV
  for dpi in 96 144; do
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    wine "$setup" </dev/null >/dev/null 2>&1 &
    page "folder-${dpi}dpi" "ZAV .* セットアップ"
    xdotool key Return
    sleep 3
    page "finish-${dpi}dpi" "ZAV .* セットアップ"
    restart
    wine "$setup" /S
    wine "$programs\\uninstall.exe" </dev/null >/dev/null 2>&1 &
    page "uninstall-${dpi}dpi" "ZAV .* アンインストール"
    xdotool key Return
    sleep 3
    page "uninstalled-${dpi}dpi" "ZAV .* アンインストール"
    restart
  done
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
  exit 0
fi
if [[ ${1:-} == --high-contrast ]]; then
  pictures=$(mktemp -d)
  ZAV_SCREENSHOT_DIR="Z:${pictures//\//\\}" wine "$tests" --gtest_filter='HighContrastTest.*'
  mkdir -p "$out/high-contrast"
  for picture in "$pictures"/*.bmp; do
    name=$(basename "$picture" .bmp)
    convert "$picture" "$out/high-contrast/$name.png"
    echo "$out/high-contrast/$name.png"
  done
  rm -rf "$pictures"
  exit 0
fi

# A file to protect, large enough for the progress window to be seen.
home=$WINEPREFIX/drive_c/users/${USER:-$(id -un)}
[[ -d $home ]] || home=$WINEPREFIX/drive_c/users/root
head -c 400000000 /dev/zero > "$home/sample file.txt"
rm -f "$home/sample file.txt.zav"

ended() {  # waits a while for the program to end, then ends it
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill "$1" 2>/dev/null || true
}
shot() {  # shot NAME WINDOW: the window with its frame
  sleep 0.4
  import -window "$2" -frame "$out/$1.png"
  echo "$out/$1.png"
}

# The main window, its popup and the version dialog.
wine "$exe" &
zav=$!
main=$(zav_opened "" "the main window")
sleep 1
shot main "$main"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --sync $((X + 60)) $((Y + 30)) click 3
sleep 0.6
import -window root -crop 360x160+$((X - 10))+$((Y - 40)) +repage "$out/popup.png"
echo "$out/popup.png"
before=$(zav_windows)
xdotool key a
about=$(zav_opened "$before" "the version dialog")
shot about "$about"
xdotool key Escape
sleep 0.5
xdotool windowactivate --sync "$main" key alt+F4
ended "$zav"

# An encryption run, started by the command line as Explorer's "Open with" does.
wine "$exe" "C:\\users\\$(basename "$home")\\sample file.txt" &
zav=$!
# The main window comes first; the Save dialog once the file has been read.
main=$(zav_opened "" "the main window")
save=$(zav_opened "$main" "the Save dialog")
shot save "$save"
before=$(zav_windows)
xdotool windowactivate --sync "$save" key Return
password=$(zav_opened "$before" "the password dialog")
xdotool windowactivate --sync "$password" type --delay 50 "secret"
xdotool key Tab type --delay 50 "secret"
shot password "$password"
before=$(zav_windows)
xdotool key Return
# The progress window stands only while the pass runs, some hundredths of a
# second for this file, and may be gone before it is seen: what comes first
# is then the completion message, which unlike it has an owner.
next=$(zav_opened "$before" "the progress window" 60)
progress="" box=""
if xprop -id "$next" WM_TRANSIENT_FOR | grep -q 'window id'; then
  box=$next
else
  progress=$next
  # The pass may end before the picture is taken; the last good one then stays.
  if import -window "$progress" -frame "$out/progress.new.png" 2>/dev/null; then
    mv "$out/progress.new.png" "$out/progress.png"
    echo "$out/progress.png"
  fi
  rm -f "$out/progress.new.png"
  # The completion message: neither the main window nor the progress window.
  box=$(zav_opened "$before"$'\n'"$main"$'\n'"$progress" "the completion message" 60)
fi
shot message "$box"
xdotool windowactivate --sync "$box" key Return
sleep 0.5
xdotool windowactivate --sync "$main" key alt+F4
ended "$zav"
rm -f "$home/sample file.txt" "$home/sample file.txt.zav"
