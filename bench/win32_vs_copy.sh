#!/usr/bin/env bash
# zav.exe under wine beside a copy of the same file, in the same run: the
# seconds from OK in the password dialog to the completion message (the pass
# and the write, flushed to disk) against `wine cmd /c copy` followed by a
# flush of the copy, as zav.exe flushes its output. Prints the medians and
# their ratio. Every run writes a new output, after a sync.
#
#   bench/win32_vs_copy.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
#
# BUILD_DIR is the windows preset's (default build/windows), built with its
# win32_runs_bench.exe.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build/windows}")
size_mib=${2:-512}
runs=${3:-5}
bench=$build/src/app/win32/win32_runs_bench.exe
[[ -x $bench ]] || { echo "no $bench: build the windows preset first" >&2; exit 1; }

export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
work=$(mktemp -d "${TMPDIR:-/tmp}/zav-wine-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tools/with_display.sh --wine

head -c "$((size_mib << 20))" /dev/urandom >"$work/src"
win() { winepath -w "$1" 2>/dev/null; }

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

: >"$work/copy.times"
: >"$work/zav.times"
for ((i = 0; i < runs; i++)); do
  rm -f "$work/copy"
  sync
  start=$(now)
  wine cmd /c copy /b "$(win "$work/src")" "$(win "$work/copy")" </dev/null >/dev/null
  sync "$work/copy"
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}' >>"$work/copy.times"
  cmp -s "$work/src" "$work/copy" || { echo "the copy differs" >&2; exit 1; }

  rm -f "$work/out.zav"
  sync
  wine "$bench" "$(win "$work/src")" "$(win "$work/out.zav")" </dev/null | tr -d '\r' >>"$work/zav.times"
  [[ $(stat -c %s "$work/out.zav") -eq $(((size_mib << 20) + 36)) ]] || { echo "no whole output" >&2; exit 1; }
done

copy=$(median <"$work/copy.times")
zav=$(median <"$work/zav.times")
echo "file: $size_mib MiB under wine, $runs runs each, median seconds"
echo "  wine cmd /c copy + flush: $copy  ($(paste -sd' ' "$work/copy.times"))"
echo "  zav.exe, OK to message:   $zav  ($(paste -sd' ' "$work/zav.times"))"
awk -v z="$zav" -v c="$copy" 'BEGIN {printf "  zav.exe / copy = %.2f   (goal <= 1.5)\n", z / c}'
