#!/usr/bin/env bash
# Regenerates the code page tables of src/digest from Windows' conversion:
# builds tools/gen_codepage.cpp with mingw-w64 and runs it under wine in a
# throwaway prefix of its own (tools/deps.sh --windows installs both).
#
#   tools/gen_codepage.sh            # both tables, 932 and 1252
#   tools/gen_codepage.sh 1252       # one of them
set -euo pipefail
cd "$(dirname "$0")/.."

pages=("$@")
[[ ${#pages[@]} -eq 0 ]] && pages=(932 1252)

work=$(mktemp -d)
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -static -o "$work/gen_codepage.exe" tools/gen_codepage.cpp
mkdir -p "$WINEPREFIX"
# The prefix's first process starts services that inherit its output; start
# them with the output elsewhere.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
for page in "${pages[@]}"; do
  (cd "$work" && wine ./gen_codepage.exe "$page" "cp${page}_table.inc" </dev/null)
  mv "$work/cp${page}_table.inc" "src/digest/cp${page}_table.inc"
  echo "wrote src/digest/cp${page}_table.inc ($(wine --version))"
done
