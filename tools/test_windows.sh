#!/usr/bin/env bash
# Cross-builds ZAV for Windows with mingw-w64 and runs its test suite under
# wine. Pass the Linux zav-cli as the first argument to test that the two
# builds read each other's files. JOBS limits the parallel jobs (default:
# all cores).
#
# Wine's first process in a prefix starts services that inherit its output
# and would hold ctest's pipes open, so a persistent server and one throwaway
# process start them first, with the output elsewhere (ctest's fixture entries
# do the same when ctest runs alone); the server is stopped afterwards, also
# when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

native_cli=${1:-}
jobs=${JOBS:-$(nproc)}
build=build/windows

cmake --preset windows ${native_cli:+-DZAV_NATIVE_CLI="$(realpath "$native_cli")"}
cmake --build --preset windows -j "$jobs"

export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=ja_JP.UTF-8
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
start=$SECONDS
tools/with_display.sh --wine
echo "wine prefix ready in $((SECONDS - start)) s"

ctest --preset windows -j "$jobs"
