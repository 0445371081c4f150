# Bash completion for zav-cli: the commands, the options, any file to
# encrypt, and .zav files (in any case of letters) and folders to decrypt.
# Plain bash only, so it works with or without the bash-completion package.
# The options are those of "zav-cli --help", and the ones with a value there
# complete files; dist/tests/completion_test.sh compares them.

_zav_cli_files() {
  # $1: "zav" for protected files and folders only; anything else for all files.
  local name
  local -a found
  if [[ $1 == zav ]]; then
    mapfile -t found < <(compgen -d -- "$cur")
    while IFS= read -r name; do
      [[ ! -d $name && ${name,,} == *.zav ]] && found+=("$name")
    done < <(compgen -f -- "$cur")
  else
    mapfile -t found < <(compgen -f -- "$cur")
  fi
  COMPREPLY+=("${found[@]}")
}

_zav_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W 'encrypt decrypt --help --version' -- "$cur")
    return
  fi
  local command=${COMP_WORDS[1]}
  [[ $command == encrypt || $command == decrypt ]] || return

  # "--output=F" arrives as "--output" "=" "F" while '=' breaks words.
  local option=$prev
  if [[ $prev == = ]]; then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == = ]]; then
    option=$prev cur=
  fi
  case $option in
    -o | --output)
      _zav_cli_files all
      return
      ;;
    --password-file)
      [[ - == "$cur"* ]] && COMPREPLY=(-)
      _zav_cli_files all
      return
      ;;
  esac

  local i
  for ((i = 2; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && break
  done
  if ((i == COMP_CWORD)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-o --output -f --force --password-file -q --quiet -h --help --version' -- "$cur")
    return
  fi
  if [[ $command == decrypt ]]; then
    _zav_cli_files zav
  else
    _zav_cli_files all
  fi
}

complete -o filenames -F _zav_cli zav-cli
