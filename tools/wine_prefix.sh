#!/bin/sh
# Starts wine's server for the prefix in $WINEPREFIX and makes the prefix
# ready for the Windows tests: created, with its services running, and with
# wine's null display driver, so that the window tests run without an X
# server and never show a window on a developer's screen. The driver is read
# when the prefix's desktop starts, so the first run restarts the server once.
#
# Wine's first process starts services that inherit its output and would hold
# a caller's pipes open: everything here runs with its output elsewhere.
set -eu
exec </dev/null >/dev/null 2>&1
mkdir -p "$WINEPREFIX"
wineserver -p || true
key='HKCU\Software\Wine\Drivers'
if ! wine reg query "$key" /v Graphics | grep -q null; then
  wine reg add "$key" /v Graphics /d null /f
  wineserver -k || true
  wineserver -w || true
  wineserver -p
fi
wine cmd /c exit
