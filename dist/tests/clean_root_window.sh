#!/usr/bin/env bash
# Starts the window of a package installed in a clean root (ROOT, entered
# with chroot) with a file, as a file manager's entry does, on the X server
# of tools/with_display.sh --x. Passes when the run's Save dialog
# ("ファイル名を指定") comes, drawn by the xcb platform plugin of ROOT, with
# the Japanese texts of Qt's dialogs from ROOT mapped into the window.
# Usage: clean_root_window.sh ROOT CHROOT...  (CHROOT: how to enter ROOT,
# "chroot" as root, "unshare -r chroot" elsewhere)
set -euo pipefail
root=$(realpath "$1")
shift
enter=("$@")
file="/tmp/zav-window/report 1.pdf"
mkdir -p "$root/tmp/zav-window"
printf 'a file to protect\n' >"$root$file"

env -i DISPLAY="$DISPLAY" LANG=C.UTF-8 HOME=/tmp "${enter[@]}" "$root" /usr/bin/zav "$file" \
  >"$root/tmp/zav-window/log" 2>&1 &
entered=$!
status=0
dialog=""
for _ in $(seq 100); do
  # Compared here: xdotool's patterns fail on Japanese under some locales.
  for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    [[ $(xdotool getwindowname "$window" 2>/dev/null) == ファイル名を指定 ]] && dialog=$window
  done
  [[ -n $dialog ]] && break
  kill -0 "$entered" 2>/dev/null || break
  sleep 0.2
done
if [[ -z $dialog ]]; then
  echo "no Save dialog came; the window said:"
  cat "$root/tmp/zav-window/log"
  status=1
else
  # env, unshare and chroot each become the next program: this is the window.
  maps=$(awk '{print $6}' "/proc/$entered/maps" | sort -u)
  for wanted in '/usr/lib/.*/qt6/plugins/platforms/libqxcb\.so' '/usr/share/qt6/translations/qtbase_ja\.qm'; do
    grep -qx "$root$wanted" <<<"$maps" || {
      echo "the window has no ${wanted//\\/} of the clean root"
      status=1
    }
  done
fi
kill "$entered" 2>/dev/null || true
wait "$entered" 2>/dev/null || true
exit "$status"
