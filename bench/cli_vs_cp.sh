#!/usr/bin/env bash
# Times zav-cli encrypt and decrypt of one file against cp, cp followed by a
# flush of its output to disk (`sync FILE`, as zav-cli flushes its own) and
# `openssl enc -aes-128-ctr` of the same file, in the same run, taking turns,
# and prints the ratios of the medians. Every run writes a new output; the
# page cache is flushed before each so one run's write-back does not land on
# the next, and the five turns come in a new random order each round, so
# that no command always follows the same one (on a virtual machine the
# memory that one command's output freed can make the next one slow).
#
#   bench/cli_vs_cp.sh [ZAV_CLI] [SIZE_MIB] [RUNS]
set -euo pipefail

zav=${1:-build/release/src/cli/zav-cli}
size_mib=${2:-512}
runs=${3:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/zav-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

head -c "$((size_mib << 20))" /dev/urandom >"$work/src"
printf 'benchmark\n' >"$work/pw"
chmod 600 "$work/pw"  # a password file others can read is warned about
"$zav" encrypt -q --password-file "$work/pw" -o "$work/src.zav" "$work/src"

# time_one NAME OUTPUT CMD...: runs CMD once, prints "seconds peak_kib".
time_one() {
  local out=$1
  shift
  rm -f "$out"
  sync
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

declare -A t mem
for name in cp cpsync openssl encrypt decrypt; do : >"$work/$name.times"; : >"$work/$name.mem"; done
for ((i = 0; i < runs; i++)); do
  for name in $(shuf -e cp cpsync openssl encrypt decrypt); do
    case $name in
      cp) r=$(time_one "$work/out" cp "$work/src" "$work/out") ;;
      cpsync) r=$(time_one "$work/out" sh -c 'cp "$1" "$2" && sync "$2"' sh "$work/src" "$work/out") ;;
      openssl) r=$(time_one "$work/out" openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f \
                     -iv 0f0e0d0c0b0a09080706050403020100 -in "$work/src" -out "$work/out") ;;
      encrypt) r=$(time_one "$work/out" "$zav" encrypt -q --password-file "$work/pw" -o "$work/out" "$work/src") ;;
      decrypt) r=$(time_one "$work/out" "$zav" decrypt -q --password-file "$work/pw" -o "$work/out" "$work/src.zav") ;;
    esac
    echo "${r% *}" >>"$work/$name.times"
    echo "${r#* }" >>"$work/$name.mem"
    if [[ $name == decrypt ]] && ! cmp -s "$work/src" "$work/out"; then
      echo "decrypt did not restore the file" >&2
      exit 1
    fi
  done
done

declare -A fast
for name in cp cpsync openssl encrypt decrypt; do
  t[$name]=$(median <"$work/$name.times")
  fast[$name]=$(sort -n "$work/$name.times" | head -1)
  mem[$name]=$(sort -n "$work/$name.mem" | tail -1)
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

echo "file: $size_mib MiB, $runs runs each, median wall time (zav-cli flushes its output to disk, as cp+sync does; cp and openssl do not)"
printf '  %-8s %6.2f s  fastest %6.2f s  peak %6d KiB\n' \
  cp "${t[cp]}" "${fast[cp]}" "${mem[cp]}" cp+sync "${t[cpsync]}" "${fast[cpsync]}" "${mem[cpsync]}" \
  openssl "${t[openssl]}" "${fast[openssl]}" "${mem[openssl]}" \
  encrypt "${t[encrypt]}" "${fast[encrypt]}" "${mem[encrypt]}" \
  decrypt "${t[decrypt]}" "${fast[decrypt]}" "${mem[decrypt]}"
# A shared disk stalls now and then whatever runs; the fastest run of each
# shows what the program itself costs.
echo "  fastest: encrypt / cp+sync = $(ratio "${fast[encrypt]}" "${fast[cpsync]}"), decrypt / cp+sync = $(ratio "${fast[decrypt]}" "${fast[cpsync]}")"
echo "  encrypt / cp+sync = $(ratio "${t[encrypt]}" "${t[cpsync]}")   (goal <= 0.9)"
echo "  decrypt / cp+sync = $(ratio "${t[decrypt]}" "${t[cpsync]}")   (goal <= 0.9)"
echo "  encrypt / cp      = $(ratio "${t[encrypt]}" "${t[cp]}")   (goal <= 1.5)"
echo "  decrypt / cp      = $(ratio "${t[decrypt]}" "${t[cp]}")   (goal <= 1.5)"
echo "  encrypt / openssl = $(ratio "${t[encrypt]}" "${t[openssl]}")   (goal <= 0.5)"
echo "  decrypt / openssl = $(ratio "${t[decrypt]}" "${t[openssl]}")   (goal <= 0.5)"
