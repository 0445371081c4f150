#!/usr/bin/env zsh
# Loads zav-cli's zsh completion into an interactive zsh on a
# pseudo-terminal and checks what it offers at a few places of a command
# line, in a scratch folder of known files.
# Usage: zsh_completion_test.zsh COMPLETION_FOLDER
emulate -L zsh
zmodload zsh/zpty || exit 1
folder=${1:A}
scratch=$(mktemp -d)
trap 'zpty -d z 2>/dev/null; rm -rf $scratch' EXIT
mkdir -p $scratch/files/sub
touch $scratch/files/{a.txt,b.zav,C.ZAV,'with space.Zav'}
hits=$scratch/hits

zpty z zsh -f -i
# Every match offered is also written to $hits, one per line.
zpty -w z "PS1=''; fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D; cd ${(q)scratch}/files"
zpty -w z "compadd() { builtin compadd -O __hits \"\$@\"; print -rl -- \$__hits >> ${(q)hits}; builtin compadd \"\$@\" }"
zpty -w z "zstyle ':completion:*' menu no; zstyle ':completion:*' list-prompt ''"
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

check '--help|--version|decrypt|encrypt' 'zav-cli '
check 'encrypt' 'zav-cli enc'
check '--force|--help|--output|--password-file|--quiet|--version' 'zav-cli encrypt --'
check 'C.ZAV|a.txt|b.zav|sub|with space.Zav' 'zav-cli encrypt '
check 'C.ZAV|b.zav|sub|with space.Zav' 'zav-cli decrypt '
check 'C.ZAV|b.zav|sub|with space.Zav' 'zav-cli decrypt -f '
check 'C.ZAV|a.txt|b.zav|sub|with space.Zav' 'zav-cli decrypt -o '
check '' 'zav-cli frobnicate '

if (( failures > 0 )); then
  print "$failures zsh completion check(s) failed"
  exit 1
fi
print "zsh completion checks passed"
