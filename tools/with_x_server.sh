#!/usr/bin/env bash
# Runs a command on a private X server with a window manager, as a user's
# desktop has one: Xvfb on a display number it picks itself (-displayfd), and
# openbox on it. Both end with the command, whose exit status is returned.
#
#   tools/with_x_server.sh COMMAND [ARGS...]
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/zav-x.XXXXXX")
xvfb_pid="" wm_pid="" watchdog_pid=""
cleanup() {
  [[ -n $watchdog_pid ]] && kill "$watchdog_pid" 2>/dev/null
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
  </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
read -r -t 20 display <"$work/display" || true
if [[ -z $display ]]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# openbox reads its own configuration; a home of its own keeps the user's out.
HOME="$work" openbox --sm-disable </dev/null >"$work/wm.log" 2>&1 &
wm_pid=$!
# The manager is up once it has announced itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

# Should this script be killed outright (a ctest timeout), the servers go
# with it all the same.
script=$$
(
  while kill -0 "$script" 2>/dev/null; do sleep 1; done
  kill "$wm_pid" "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
) </dev/null >/dev/null 2>&1 &
watchdog_pid=$!

status=0
"$@" || status=$?
exit "$status"
