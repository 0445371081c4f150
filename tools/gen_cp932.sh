#!/usr/bin/env bash
# Regenerates src/digest/cp932_table.inc from Windows' code page 932
# conversion: builds tools/gen_cp932.cpp with mingw-w64 and runs it under wine
# in a throwaway prefix of its own (tools/deps.sh --windows installs both).
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -static -o "$work/gen_cp932.exe" tools/gen_cp932.cpp
mkdir -p "$WINEPREFIX"
# The prefix's first process starts services that inherit its output; start
# them with the output elsewhere.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
(cd "$work" && wine ./gen_cp932.exe cp932_table.inc </dev/null)
mv "$work/cp932_table.inc" src/digest/cp932_table.inc
echo "wrote src/digest/cp932_table.inc ($(wine --version))"
