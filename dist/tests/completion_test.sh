#!/usr/bin/env bash
# Sources zav-cli's bash completion and checks what it offers at a few
# places of a command line, in a scratch folder of known files.
# Usage: completion_test.sh COMPLETION_SCRIPT
set -uo pipefail
script=$(realpath "$1")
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
# Options after the command; the short ones too.
check '--force|--help|--output|--password-file|--quiet|--version' encrypt --
check '--force|--help|--output|--password-file|--quiet|--version|-f|-h|-o|-q' decrypt -
check '--password-file' decrypt --pass
# Every file to encrypt; only .zav files (any case) and folders to decrypt.
# A name with a pattern character is offered as it is, not expanded.
check '*.zav|-dash.txt|C.ZAV|a.txt|b.zav|sub|with space.Zav' encrypt ''
check '*.zav|C.ZAV|b.zav|sub|with space.Zav' decrypt ''
check '*.zav|C.ZAV|b.zav|sub|with space.Zav' decrypt -f b.zav ''
check 'b.zav' decrypt b
# An option's value is any file, also while decrypting, and - for the password.
check 'a.txt' decrypt -o a
check '-|-dash.txt' decrypt --password-file -
check 'a.txt' decrypt --output = a
# After "--" a leading dash is a file name, not an option.
check '-dash.txt' encrypt -- -
# Nothing for an unknown command.
check '' frobnicate ''

if ((failures > 0)); then
  echo "$failures completion check(s) failed"
  exit 1
fi
echo "completion checks passed"
