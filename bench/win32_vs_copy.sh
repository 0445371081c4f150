#!/usr/bin/env bash
# zav.exe under wine beside a copy of the same file, in the same loop: the
# seconds a user waits for a protect and a restore against `wine cmd /c copy
# /b` followed by a flush of the copy, as zav.exe flushes its output.
#
#   bench/win32_vs_copy.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
#
# BUILD_DIR is the windows preset's (default build/windows), built with its
# win32_runs_bench.exe. Each figure is the median of RUNS (default 5) runs of
# SIZE_MIB (default 512) MiB, with its ratio to the copy's median:
#
#   protect, OK to message:  OK in the password dialog to the completion
#                            message (the pass and the write, flushed to disk)
#   restore, OK to message:  OK in the password dialog to the completion
#                            message (the read and the pass)
#   restore, Save to file:   Save in the Save dialog to the restored file
#                            complete on disk (the write, flushed)
#
# First on wine's X driver, on an X server with a window manager (openbox on
# Xvfb), with zav.exe started as a user starts it and driven by keys through
# the X server (bench/win32_x_run.py); then on wine's null display driver,
# with the windows driven by messages from a second thread
# (win32_runs_bench.exe). Each in code page 932 (LC_ALL=ja_JP.UTF-8) and 1252
# (LC_ALL=en_US.UTF-8).
#
# Every run writes a new output, after a sync.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} != --inside ]]; then
  build=$(realpath "${1:-build/windows}")
  size_mib=${2:-512}
  runs=${3:-5}
  programs=$build/bench/win32_programs.sh
  [[ -f $programs ]] || { echo "no $programs: configure and build the windows preset first" >&2; exit 1; }
  . "$programs"
  [[ -f $zav_exe && -f $runs_bench_exe ]] || { echo "build the windows preset first" >&2; exit 1; }
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  work=$(mktemp -d "${TMPDIR:-/tmp}/zav-wine-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  head -c "$((size_mib << 20))" /dev/urandom >"$work/source"
  echo "file: $size_mib MiB under wine, $runs runs each, median seconds (goal: each ratio <= 1.5)"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  # The system's code page follows the locale: 932 Japanese, 1252 Western.
  for page in 932:ja_JP.UTF-8 1252:en_US.UTF-8; do
    # A prefix of its own for each display driver, so that neither restarts
    # the other's server.
    LC_ALL=${page#*:} WINEPREFIX=$build/wineprefix-x tools/with_display.sh --x --wine \
      "$0" --inside x "$work" "$runs" "$zav_exe" "${page%%:*}"
  done
  for page in 932:ja_JP.UTF-8 1252:en_US.UTF-8; do
    LC_ALL=${page#*:} WINEPREFIX=$build/wineprefix tools/with_display.sh --wine \
      "$0" --inside null "$work" "$runs" "$runs_bench_exe" "${page%%:*}"
  done
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

driver=$2 work=$3 runs=$4 program=$5 codepage=$6
size=$(stat -c %s "$work/source")
win() { winepath -w "$1" 2>/dev/null; }
now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
rm -rf "$work/restored" && mkdir "$work/restored"
: >"$work/copy.times"
: >"$work/protect.times"
: >"$work/restore.times"
for ((i = 0; i < runs; i++)); do
  rm -f "$work/copy"
  sync
  start=$(now)
  wine cmd /c copy /b "$(win "$work/source")" "$(win "$work/copy")" </dev/null >/dev/null
  sync "$work/copy"
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}' >>"$work/copy.times"
  cmp -s "$work/source" "$work/copy" || { echo "the copy differs" >&2; exit 1; }

  protected=$work/source.zav
  rm -f "$protected"
  sync
  if [[ $driver == x ]]; then
    # The command line a file manager gives: the path in double quotes.
    printf '@"%s" "%s"\r\n' "$(win "$program")" "$(win "$work/source")" >"$work/protect.bat"
    bench/win32_x_run.py protect "$protected" $((size + 36)) -- \
      wine cmd /c "$(win "$work/protect.bat")" >>"$work/protect.times"
  else
    wine "$program" protect "$(win "$work/source")" "$(win "$protected")" </dev/null \
      2> >(grep -v "FS volume label" >&2) | tr -d '\r' >>"$work/protect.times"
  fi
  [[ $(stat -c %s "$protected") -eq $((size + 36)) ]] || { echo "no whole protected file" >&2; exit 1; }

  # Restored in a folder of its own, where the proposed name is new.
  mv "$protected" "$work/restored/source.zav"
  restored=$work/restored/source
  rm -f "$restored"
  sync
  if [[ $driver == x ]]; then
    printf '@"%s" "%s"\r\n' "$(win "$program")" "$(win "$work/restored/source.zav")" \
      >"$work/restore.bat"
    bench/win32_x_run.py restore "$restored" "$size" -- \
      wine cmd /c "$(win "$work/restore.bat")" >>"$work/restore.times"
  else
    wine "$program" restore "$(win "$work/restored/source.zav")" "$(win "$restored")" </dev/null \
      2> >(grep -v "FS volume label" >&2) | tr -d '\r' >>"$work/restore.times"
  fi
  cmp -s "$work/source" "$restored" || { echo "the restored file differs" >&2; exit 1; }
  rm -f "$restored" "$work/restored/source.zav"
done

copy=$(median <"$work/copy.times")
figure() {  # label, times
  local m
  m=$(median <<<"$2")
  awk -v l="$1" -v m="$m" -v c="$copy" -v t="$(paste -sd' ' <<<"$2")" \
    'BEGIN {printf "  %-34s %6.3f  %5.2f x  (%s)\n", l, m, m / c, t}'
}
case $driver in
  x) echo "wine's X driver, openbox on Xvfb, code page $codepage ($LC_ALL), keys through the X server:" ;;
  *) echo "wine's null driver, code page $codepage ($LC_ALL), messages from a second thread:" ;;
esac
echo "  $(printf '%-34s %6.3f' "wine cmd /c copy /b + flush" "$copy")           ($(paste -sd' ' "$work/copy.times"))"
figure "zav.exe protect, OK to message" "$(cat "$work/protect.times")"
figure "zav.exe restore, OK to message" "$(cut -d' ' -f1 "$work/restore.times")"
figure "zav.exe restore, Save to file" "$(cut -d' ' -f2 "$work/restore.times")"
