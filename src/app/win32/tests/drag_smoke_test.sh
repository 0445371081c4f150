#!/usr/bin/env bash
# A real drag from the Linux side: under an X server of its own (Xvfb, a free
# display number) with a window manager (openbox), zav.exe runs under wine in
# a prefix of this test's own, and a file dropped on its window through XDND,
# as a Linux file manager drops it, starts an encryption run: the Save dialog
# comes. Usage: drag_smoke_test.sh ZAV_EXE XDND_DROP_SOURCE WORK_DIR.
# Exit 77 (skipped) when the X tools are missing.
set -euo pipefail
exe=$1 source=$2 work=$3
for tool in Xvfb openbox xdotool xdpyinfo cc; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
[[ -e /usr/include/X11/Xlib.h ]] || { echo "skipped: no Xlib headers"; exit 77; }

rm -rf "$work/files"
mkdir -p "$work/files"
cc -O1 -o "$work/xdnd_drop" "$source" -lX11
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
export DISPLAY=:$display

pids=()
cleanup() {
  wineserver -k 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work/files"
}
trap cleanup EXIT
Xvfb "$DISPLAY" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

# The visible window with this exact title, waited for a while.
window() {
  for _ in $(seq 300); do
    local found
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1 || true)
    [[ -n $found ]] && { echo "$found"; return 0; }
    sleep 0.1
  done
  echo "the window \"$1\" did not come" >&2
  return 1
}

echo "dropped on ZAV" > "$work/files/drag me.txt"
wine "$exe" </dev/null >/dev/null 2>&1 &
zav=$!
main=$(window ZAV)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"
"$work/xdnd_drop" $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) "$work/files/drag me.txt"
save=$(window "ファイル名を指定")
echo "the drop started an encryption run: the Save dialog came"
xdotool windowactivate --sync "$save" key Escape
sleep 0.5
xdotool windowactivate --sync "$main" key alt+F4
for _ in $(seq 100); do kill -0 "$zav" 2>/dev/null || break; sleep 0.1; done
# Cancelled: nothing was written.
[[ $(ls "$work/files") == "drag me.txt" ]]
