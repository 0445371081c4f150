#!/usr/bin/env bash
# The one way tests and tools get the display they need: a private X server
# with a window manager, a wine prefix, or both, ready before COMMAND runs and
# taken down again however it ends. Returns COMMAND's exit status.
#
#   tools/with_display.sh [--x] [--atspi] [--wine] [--screen WxH] [COMMAND [ARGS...]]
#
#   --x       Xvfb on a free display number, and openbox on it, as a user's
#             desktop has a window manager; DISPLAY names it for COMMAND, and
#             Qt draws there. The number is the first free one from 0 up
#             (Xvfb's -displayfd), or the first free one of ZAV_DISPLAYS:
#             numbers and ranges, comma-separated ("100-199", "100-109,150"),
#             tried in order, to keep out of another program's way. A number
#             that another X server holds (its lock file or its socket) is
#             skipped either way.
#   --atspi   a private session bus (dbus-daemon) for COMMAND, on which the
#             accessibility bus of AT-SPI starts as on a desktop where a
#             screen reader runs; Qt programs and pyatspi find it there. Exits
#             with 77 (a skip to ctest) when no such bus can be started.
#   --wine    the wine prefix in $WINEPREFIX made ready: created, with its
#             server and services running. Wine's first process starts
#             services that inherit its output and would hold a caller's
#             pipes open, so all of this runs with its output elsewhere. With
#             --x the prefix draws on that X server; without it, on wine's
#             null display driver, so that the window tests run without an X
#             server and never show a window on a developer's screen.
#   --screen  the X server's screen size (default 1280x1024).
#
# Without COMMAND, --wine only prepares the prefix and leaves its server
# running, as the Windows suite's fixture needs; --x and --atspi need a
# COMMAND.
set -euo pipefail

x=false atspi=false wine=false screen=1280x1024
while [[ $# -gt 0 ]]; do
  case $1 in
    --x) x=true ;;
    --atspi) atspi=true ;;
    --wine) wine=true ;;
    --screen) screen=$2; shift ;;
    *) break ;;
  esac
  shift
done
command=$#
if [[ ($x == true || $atspi == true) && $command -eq 0 ]]; then
  echo "usage: tools/with_display.sh [--x] [--atspi] [--wine] [--screen WxH] [COMMAND [ARGS...]]" >&2
  exit 2
fi

if [[ $atspi == true ]] && ! { command -v dbus-daemon && command -v dbus-send; } >/dev/null; then
  echo "no D-Bus daemon here: skipped" >&2
  exit 77
fi

work="" xvfb_pid="" wm_pid="" watchdog_pid="" bus_pid="" bus_watchdog_pid=""
cleanup() {
  [[ -n $watchdog_pid ]] && kill "$watchdog_pid" 2>/dev/null
  [[ -n $bus_watchdog_pid ]] && kill "$bus_watchdog_pid" 2>/dev/null
  # The accessibility bus and its registry end with the session bus.
  [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null
  if [[ $wine == true && $command -gt 0 ]]; then wineserver -k 2>/dev/null || true; fi
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [[ -n $work ]] && rm -rf "$work"
  return 0
}
trap cleanup EXIT

# The display numbers to try: ZAV_DISPLAYS's, or one empty word for Xvfb's
# own choice.
candidates=("")
if [[ $x == true && -n ${ZAV_DISPLAYS:-} ]]; then
  candidates=()
  IFS=, read -ra ranges <<<"$ZAV_DISPLAYS"
  for range in "${ranges[@]}"; do
    if [[ ! $range =~ ^([0-9]+)(-([0-9]+))?$ ]]; then
      echo "ZAV_DISPLAYS takes display numbers and ranges, comma-separated (100-199): '$ZAV_DISPLAYS'" >&2
      exit 2
    fi
    first=$((10#${BASH_REMATCH[1]})) last=$((10#${BASH_REMATCH[3]:-${BASH_REMATCH[1]}}))
    if ((first > last)); then
      echo "ZAV_DISPLAYS: the range $range runs backwards" >&2
      exit 2
    fi
    for ((number = first; number <= last; number++)); do candidates+=(":$number"); done
  done
fi

if [[ $x == true ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/zav-x.XXXXXX")
  mkfifo "$work/display"
  display=""
  for candidate in "${candidates[@]}"; do
    # With a number as well, -displayfd still tells when the server is ready.
    Xvfb ${candidate:+"$candidate"} -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset \
      3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    read -r -t 20 display <"$work/display" || true
    [[ -n $display ]] && break
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    # Another server's number is skipped; any other failure ends the search.
    grep -qE "already active|server already running" "$work/xvfb.log" || break
  done
  if [[ -z $display ]]; then
    if [[ -n ${ZAV_DISPLAYS:-} ]] && grep -qE "already active|server already running" "$work/xvfb.log"; then
      echo "no free display among ZAV_DISPLAYS=$ZAV_DISPLAYS" >&2
    else
      echo "Xvfb did not start:" >&2
      cat "$work/xvfb.log" >&2
    fi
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
    trap - EXIT  # the cleanup is the script's, not the watchdog's
    while kill -0 "$script" 2>/dev/null; do sleep 1; done
    kill "$wm_pid" "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
  ) </dev/null >/dev/null 2>&1 &
  watchdog_pid=$!
fi

if [[ $atspi == true ]]; then
  [[ -n $work ]] || work=$(mktemp -d "${TMPDIR:-/tmp}/zav-bus.XXXXXX")
  # The accessibility bus's socket goes to the runtime folder, which is ours
  # alone: a second run at the same time does not take it over.
  mkdir -m 700 "$work/runtime"
  export XDG_RUNTIME_DIR="$work/runtime"
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" \
    </dev/null >"$work/bus.log" 2>&1 &
  bus_pid=$!
  script=$$
  (
    trap - EXIT
    while kill -0 "$script" 2>/dev/null; do sleep 1; done
    kill "$bus_pid" 2>/dev/null
  ) </dev/null >/dev/null 2>&1 &
  bus_watchdog_pid=$!
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  for _ in $(seq 100); do
    [[ -S $work/bus ]] && break
    sleep 0.05
  done
  # Asking for the accessibility bus starts it (at-spi-bus-launcher).
  if ! dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
      org.a11y.Bus.GetAddress >/dev/null 2>&1; then
    echo "no AT-SPI accessibility bus here (at-spi2-core): skipped" >&2
    exit 77
  fi
fi

if [[ $wine == true ]]; then
  : "${WINEPREFIX:?--wine needs WINEPREFIX}"
  (
    exec </dev/null >/dev/null 2>&1
    mkdir -p "$WINEPREFIX"
    wineserver -p || true
    # The display driver is read when the prefix's desktop starts: a change
    # restarts the server once.
    key='HKCU\Software\Wine\Drivers'
    null=false
    wine reg query "$key" /v Graphics | grep -q null && null=true
    if [[ $x == false && $null == false ]]; then
      wine reg add "$key" /v Graphics /d null /f
    elif [[ $x == true && $null == true ]]; then
      wine reg delete "$key" /v Graphics /f
    fi
    if [[ $x == false && $null == false ]] || [[ $x == true && $null == true ]]; then
      wineserver -k || true
      wineserver -w || true
      wineserver -p
    fi
    wine cmd /c exit
  )
fi

[[ $command -eq 0 ]] && exit 0
status=0
"$@" || status=$?
exit "$status"
