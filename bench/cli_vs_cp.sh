#!/usr/bin/env bash
# Times zav-cli against the tools a user would pick instead, in the same run,
# taking turns, and prints medians, the fastest runs and the ratios:
# - each size of one file (default 1 GiB and 4 GiB): encrypt and decrypt
#   against cp, cp followed by a flush of its output (`sync FILE`, as zav-cli
#   flushes its own), `dd oflag=direct conv=fsync` of the same bytes (the
#   disk's own pace) and `openssl enc -aes-128-ctr`;
# - each count of small files of 4 KiB (default 2,000 and 10,000) in one
#   call: encrypt and decrypt against `cp -r` of their folder followed by
#   `sync -f` of it.
# Every run writes new outputs; the page cache is flushed before each so one
# run's write-back does not land on the next, and the turns come in a new
# random order each round, so that no command always follows the same one (on
# a virtual machine the memory that one command's output freed can make the
# next one slow). The files go to ZAV_BENCH_FOLDER (default: the temporary
# folder), which should be on a disk: the script prints what it is on.
#
#   bench/cli_vs_cp.sh [ZAV_CLI] [ROUNDS] [SIZES_MIB] [FILE_COUNTS]
#   bench/cli_vs_cp.sh build/release/src/cli/zav-cli 7 "1024 4096" "2000 10000"
set -euo pipefail

zav=$(realpath "${1:-build/release/src/cli/zav-cli}")
rounds=${2:-7}
sizes=${3:-1024 4096}
counts=${4:-2000 10000}
base=${ZAV_BENCH_FOLDER:-${TMPDIR:-/tmp}}
work=$(mktemp -d "$base/zav-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

printf 'benchmark\n' >pw
chmod 600 pw  # a password file others can read is warned about
echo "folder: $work on $(findmnt -n -o FSTYPE,SOURCE -T "$work" | tr -s ' ')"
echo "zav-cli: $zav"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"

# time_one CMD...: runs CMD once after a flush of the page cache's dirty
# pages, prints "seconds peak_kib" (the wall time to the millisecond).
time_one() {
  sync
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o time "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(awk -v ns="$((end - start))" 'BEGIN {printf "%.3f", ns / 1e9}') $(cat time)"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

declare -A t fast mem

# record CASE NAME "seconds peak": keeps one run's figures.
record() {
  echo "${3% *}" >>"$1.$2.times"
  echo "${3#* }" >>"$1.$2.mem"
}

summarise() {  # CASE NAMES...
  local case=$1 name
  shift
  for name in "$@"; do
    t[$name]=$(median <"$case.$name.times")
    fast[$name]=$(sort -n "$case.$name.times" | head -1)
    mem[$name]=$(sort -n "$case.$name.mem" | tail -1)
    printf '  %-12s %7.3f s  fastest %7.3f s  peak %7d KiB\n' "$name" "${t[$name]}" "${fast[$name]}" "${mem[$name]}"
  done
}

# One file of SIZE MiB.
for size in $sizes; do
  case=file$size
  head -c "$((size << 20))" /dev/urandom >src
  "$zav" encrypt -q --password-file pw -o src.zav src
  names="cp cp+sync dd-direct openssl encrypt decrypt"
  for name in $names; do : >"$case.$name.times"; : >"$case.$name.mem"; done
  for ((i = 0; i < rounds; i++)); do
    for name in $(shuf -e $names); do
      rm -f out
      case $name in
        cp) r=$(time_one cp src out) ;;
        cp+sync) r=$(time_one sh -c 'cp src out && sync out') ;;
        dd-direct) r=$(time_one dd if=src of=out bs=4M oflag=direct conv=fsync status=none) ;;
        openssl) r=$(time_one openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f \
                       -iv 0f0e0d0c0b0a09080706050403020100 -in src -out out) ;;
        encrypt) r=$(time_one "$zav" encrypt -q --password-file pw -o out src) ;;
        decrypt) r=$(time_one "$zav" decrypt -q --password-file pw -o out src.zav) ;;
      esac
      record "$case" "$name" "$r"
      if [[ $name == decrypt ]] && ! cmp -s src out; then
        echo "decrypt did not restore the file" >&2
        exit 1
      fi
    done
  done
  rm -f out src src.zav
  echo "one file of $size MiB, $rounds rounds, median wall time (zav-cli, cp+sync and dd flush their output to disk; cp and openssl do not)"
  summarise "$case" $names
  echo "  encrypt / cp+sync   = $(ratio "${t[encrypt]}" "${t[cp+sync]}")   decrypt / cp+sync   = $(ratio "${t[decrypt]}" "${t[cp+sync]}")   (goal <= 1.0)"
  echo "  encrypt / dd-direct = $(ratio "${t[encrypt]}" "${t[dd-direct]}")   decrypt / dd-direct = $(ratio "${t[decrypt]}" "${t[dd-direct]}")   (stretch goal <= 1.5)"
  echo "  encrypt / openssl   = $(ratio "${t[encrypt]}" "${t[openssl]}")   decrypt / openssl   = $(ratio "${t[decrypt]}" "${t[openssl]}")"
  # A shared disk stalls now and then whatever runs; the fastest run of each
  # shows what the program itself costs.
  echo "  fastest: encrypt / cp+sync = $(ratio "${fast[encrypt]}" "${fast[cp+sync]}"), decrypt / cp+sync = $(ratio "${fast[decrypt]}" "${fast[cp+sync]}"), encrypt / dd-direct = $(ratio "${fast[encrypt]}" "${fast[dd-direct]}"), decrypt / dd-direct = $(ratio "${fast[decrypt]}" "${fast[dd-direct]}")"
done

# COUNT files of 4 KiB in one folder, in one call.
for count in $counts; do
  case=files$count
  rm -rf plain restore
  mkdir plain restore
  head -c "$((count * 4096))" /dev/urandom | split -b 4096 -a 6 -d - plain/f
  "$zav" encrypt -q --password-file pw plain/*
  mv plain/*.zav restore/
  names="cp-r+sync-f encrypt decrypt"
  for name in $names; do : >"$case.$name.times"; : >"$case.$name.mem"; done
  for ((i = 0; i < rounds; i++)); do
    for name in $(shuf -e $names); do
      rm -rf copy plain/*.zav
      find restore -type f ! -name '*.zav' -delete
      case $name in
        cp-r+sync-f) r=$(time_one sh -c 'cp -r plain copy && sync -f copy') ;;
        encrypt) r=$(time_one "$zav" encrypt -q --password-file pw plain/*) ;;
        decrypt) r=$(time_one "$zav" decrypt -q --password-file pw restore/*) ;;
      esac
      record "$case" "$name" "$r"
      if [[ $name == decrypt ]] && ! cmp -s plain/f000000 restore/f000000; then
        echo "decrypt did not restore the files" >&2
        exit 1
      fi
    done
  done
  rm -rf copy plain restore
  echo "$count files of 4 KiB in one call, $rounds rounds, median wall time (all flush their outputs to disk)"
  summarise "$case" $names
  echo "  encrypt / cp-r+sync-f = $(ratio "${t[encrypt]}" "${t[cp-r+sync-f]}")   decrypt / cp-r+sync-f = $(ratio "${t[decrypt]}" "${t[cp-r+sync-f]}")   (goal <= 3.0)"
  echo "  fastest: encrypt / cp-r+sync-f = $(ratio "${fast[encrypt]}" "${fast[cp-r+sync-f]}"), decrypt / cp-r+sync-f = $(ratio "${fast[decrypt]}" "${fast[cp-r+sync-f]}")"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
