#!/usr/bin/env bash
# Sources zav-cli's bash completion and checks what it offers at a few
# places of a command line, in a scratch folder of known files: every option
# of "zav-cli --help", and a file for the value of each that takes one.
# Usage: completion_test.sh COMPLETION_SCRIPT ZAV_CLI [PYTHON]
set -uo pipefail
script=$(realpath "$1")
# The options of the help: short form, long form, argument, description.
help_options=$("${3:-python3}" "$(dirname "$0")/help_options.py" "$2") || exit 1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir sub
touch a.txt b.zav C.ZAV 'with space.Zav' '*.zav' -- -dash.txt
# shellcheck source=/dev/null
source "$script"

failures=0
# check EXPECTED WORD...: completes the last WORD of "zav-cli WORD..." and
# compares the sorted offers, one per line, with EXPECTED (words split by |).
check() {
  local expected=$1
  shift
  COMP_WORDS=(zav-cli "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _zav_cli
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [[ $got != "$expected" ]]; then
    echo "FAIL: zav-cli $*<TAB>: expected '$expected', got '$got'"
    failures=$((failures + 1))
  fi
}

check '--help|--version|decrypt|encrypt' ''
check 'encrypt' enc
check '--help|--version' --
check 'decrypt' decrypt
# Options after the command, as the help lists them; the short ones too.
longs=() names=() valued=()
# (Tabs as another separator: read would take two in a row for one.)
while IFS=$'\x1f' read -r short long argument _; do
  longs+=("$long")
  names+=("$long" ${short:+"$short"})
  [[ -n $argument ]] && valued+=("$long" ${short:+"$short"})
done <<<"${help_options//$'\t'/$'\x1f'}"
((${#longs[@]} > 0)) || { echo "FAIL: no options in zav-cli --help"; failures=$((failures + 1)); }
sorted() { printf '%s\n' "$@" | LC_ALL=C sort | paste -sd '|'; }
check "$(sorted "${longs[@]}")" encrypt --
check "$(sorted "${names[@]}")" decrypt -
check '--password-file' decrypt --pass
# The value of each option that takes one is any file, also while
# decrypting, in both forms of a long option.
for option in "${valued[@]}"; do
  check 'a.txt' decrypt "$option" a
  [[ $option == --* ]] && check 'a.txt' decrypt "$option" = a
done
# Every file to encrypt; only .zav files (any case) and folders to decrypt.
# A name with a pattern character is offered as it is, not expanded.
check '*.zav|-dash.txt|C.ZAV|a.txt|b.zav|sub|with space.Zav' encrypt ''
check '*.zav|C.ZAV|b.zav|sub|with space.Zav' decrypt ''
check '*.zav|C.ZAV|b.zav|sub|with space.Zav' decrypt -f b.zav ''
check 'b.zav' decrypt b
# And - for the password.
check '-|-dash.txt' decrypt --password-file -
# After "--" a leading dash is a file name, not an option.
check '-dash.txt' encrypt -- -
# Nothing for an unknown command.
check '' frobnicate ''

if ((failures > 0)); then
  echo "$failures completion check(s) failed"
  exit 1
fi
echo "completion checks passed"
