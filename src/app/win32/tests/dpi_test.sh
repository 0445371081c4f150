#!/usr/bin/env bash
# The layout tests of zav.exe's windows again at 125 %, 150 %, 175 % and
# 200 % (120, 144, 168 and 192 dpi), in a wine prefix of their own whose
# system DPI is set before each run (wine reads it as a program starts);
# ZAV_TEST_DPI tells the tests which to expect.
#
#   dpi_test.sh PREFIX PROGRAM FILTER [PROGRAM FILTER...]
set -euo pipefail
export WINEPREFIX=$1
shift
tools=$(dirname "$0")/../../../../tools
"$tools/with_display.sh" --wine
trap 'wineserver -k 2>/dev/null || true' EXIT
status=0
for dpi in 120 144 168 192; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    </dev/null >/dev/null 2>&1
  for ((i = 1; i < $#; i += 2)); do
    program=${!i} next=$((i + 1))
    echo "== $dpi dpi: $(basename "$program") ${!next}"
    ZAV_TEST_DPI=$dpi wine "$program" --gtest_filter="${!next}" </dev/null || status=1
  done
done
exit "$status"
