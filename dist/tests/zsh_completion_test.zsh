#!/usr/bin/env zsh
# Loads zav-cli's zsh completion into an interactive zsh on a
# pseudo-terminal and checks what it offers at a few places of a command
# line, in a scratch folder of known files: every option of "zav-cli --help"
# with the first sentence of its description there, and a file for the
# value of each that takes one.
# Usage: zsh_completion_test.zsh COMPLETION_FOLDER ZAV_CLI [PYTHON]
emulate -L zsh
zmodload zsh/zpty || exit 1
folder=${1:A}
# The options of the help: short form, long form, argument, description.
help_options=$(${3:-python3} ${0:A:h}/help_options.py $2) || exit 1
scratch=$(mktemp -d)
trap 'zpty -d z 2>/dev/null; rm -rf $scratch' EXIT
mkdir -p $scratch/files/sub
touch $scratch/files/{a.txt,b.zav,C.ZAV,'with space.Zav'}
hits=$scratch/hits shown=$scratch/shown

zpty z zsh -f -i
# Every match offered is also written to $hits, one per line, and every
# description shown ("-- ..." in the display strings of -d) to $shown; the
# terminal is wide enough for the longest.
zpty -w z "PS1=''; fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D; cd ${(q)scratch}/files"
zpty -w z "compadd() { local -a __d; local __i; for (( __i = 1; __i < \$#; __i++ )); do [[ \${@[__i]} == -d ]] && __d=(\${(P)@[__i+1]}); done; builtin compadd -O __hits \"\$@\"; print -rl -- \$__hits >> ${(q)hits}; print -rl -- \${(M)__d:#*-- *} >> ${(q)shown}; builtin compadd \"\$@\" }"
zpty -w z "stty columns 400; COLUMNS=400; zstyle ':completion:*' menu no; zstyle ':completion:*' list-prompt ''"
# Ctrl+T completes and then prints a numbered mark: nothing is typed ahead
# of a completion, which would make the editor cut it short.
zpty -w z "t-complete() { zle complete-word; print -r -- \"<done\$(( ++__round ))>\" }; zle -N t-complete; bindkey '^T' t-complete"
zpty -w z "print -r -- '<set''up>'"
zpty -r z _ '*<setup>*' || exit 1

integer failures=0 round=0
# check EXPECTED LINE: completes at the end of LINE and compares the sorted
# offers (joined by |) with EXPECTED.
check() {
  local expected=$1 line=$2 got
  : >$hits
  : >$shown
  (( round++ ))
  zpty -w -n z "$line"$'\C-t'
  zpty -r z _ "*<done$round>*" || { print "FAIL: no answer for '$line'"; (( failures++ )); return }
  zpty -w -n z $'\C-e\C-u'
  got=${(j:|:)${(ou)${(Q)${(f)"$(<$hits)"}}}:#}
  if [[ $got != $expected ]]; then
    print -r -- "FAIL: '$line<TAB>': expected '$expected', got '$got'"
    (( failures++ ))
  fi
}

# The descriptions shown by the last check, sorted and joined by |.
descriptions() {
  local -a lines=(${(f)"$(<$shown)"})
  setopt local_options extended_glob
  print -r -- ${(j:|:)${(ou)${${lines#*-- }%%[[:space:]]##}}}
}
# compare WHAT EXPECTED GOT
compare() {
  [[ $3 == $2 ]] && return
  print -r -- "FAIL: $1: expected '$2', got '$3'"
  (( failures++ ))
}

# The help's options: their names, the ones with a value, and the first
# sentence of each description.
local -a longs names valued described answers
local short long argument description
for short long argument description in "${(@ps:\t:)${(f)help_options}}"; do
  longs+=($long)
  names+=($long $short)
  [[ -n $argument ]] && valued+=($long $short)
  described+=(${description%%. *})
  [[ $long == --(help|version) ]] && answers+=(${description%%. *})
done
(( $#longs > 0 )) || { print "FAIL: no options in zav-cli --help"; (( failures++ )) }

check '--help|--version|decrypt|encrypt' 'zav-cli '
for description in $answers; do
  [[ -n ${(M)${(s:|:)"$(descriptions)"}:#$description} ]] ||
    compare "the description of an answer at 'zav-cli <TAB>'" $description "$(descriptions)"
done
check 'encrypt' 'zav-cli enc'
check ${(j:|:)${(o)longs}} 'zav-cli encrypt --'
check ${(j:|:)${(o)names}} 'zav-cli encrypt -'
compare "the descriptions at 'zav-cli encrypt -<TAB>'" ${(j:|:)${(ou)described}} "$(descriptions)"
check 'C.ZAV|a.txt|b.zav|sub|with space.Zav' 'zav-cli encrypt '
check 'C.ZAV|b.zav|sub|with space.Zav' 'zav-cli decrypt '
check 'C.ZAV|b.zav|sub|with space.Zav' 'zav-cli decrypt -f '
# The value of each option that takes one is any file, also while decrypting.
for option in $valued; do
  check 'C.ZAV|a.txt|b.zav|sub|with space.Zav' "zav-cli decrypt $option "
  [[ $option == --* ]] && check 'C.ZAV|a.txt|b.zav|sub|with space.Zav' "zav-cli decrypt $option="
done
check '' 'zav-cli frobnicate '

if (( failures > 0 )); then
  print "$failures zsh completion check(s) failed"
  exit 1
fi
print "zsh completion checks passed"
