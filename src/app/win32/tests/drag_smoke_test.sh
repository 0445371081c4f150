#!/usr/bin/env bash
# A real drag from the Linux side: under an X server of its own with a window
# manager (tools/with_display.sh), zav.exe runs under wine in a prefix of this
# test's own, and a file dropped on its window through XDND,
# as a Linux file manager drops it, starts an encryption run: the Save dialog
# comes. Usage: drag_smoke_test.sh ZAV_EXE XDND_DROP_SOURCE WORK_DIR.
# Exit 77 (skipped) when the X tools are missing.
set -euo pipefail
exe=$1 source=$2 work=$3
for tool in Xvfb openbox xdotool xdpyinfo cc; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
[[ -e /usr/include/X11/Xlib.h ]] || { echo "skipped: no Xlib headers"; exit 77; }

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The rest on an X server of its own, with the prefix drawing there.
if [[ -z ${ZAV_DRAG_DISPLAY:-} ]]; then
  exec env ZAV_DRAG_DISPLAY=1 "$(dirname "$0")/../../../../tools/with_display.sh" --x --wine \
    --screen 800x600 "$0" "$@"
fi
rm -rf "$work/files"
mkdir -p "$work/files"
trap 'rm -rf "$work/files"' EXIT
cc -O1 -o "$work/xdnd_drop" "$source" -lX11

. "$(dirname "$0")/../../../../tools/x_windows.sh"

echo "dropped on ZAV" > "$work/files/drag me.txt"
wine "$exe" </dev/null >/dev/null 2>&1 &
zav=$!
main=$(zav_opened "" "the main window")
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"
before=$(zav_windows)
"$work/xdnd_drop" $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) "$work/files/drag me.txt"
save=$(zav_opened "$before" "the Save dialog")
echo "the drop started an encryption run: the Save dialog came"
xdotool windowactivate --sync "$save" key Escape
sleep 0.5
xdotool windowactivate --sync "$main" key alt+F4
for _ in $(seq 100); do kill -0 "$zav" 2>/dev/null || break; sleep 0.1; done
# Cancelled: nothing was written.
[[ $(ls "$work/files") == "drag me.txt" ]]
