#!/usr/bin/env bash
# Follows the advice of po/messages.sh as a contributor does, on a copy of
# the sources: a changed text fails the check, which says to update; update
# keeps the old translation marked fuzzy and says to accept it once checked;
# accept clears what the check complained of, and the check then passes. A
# new text is listed as untranslated until it is translated.
# Usage: messages_workflow_test.sh CLI_SOURCE_FOLDER
set -uo pipefail
source_folder=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/cli" "$scratch/app"
cp "$source_folder"/*.cpp "$source_folder"/*.h "$scratch/cli/"
cp "$source_folder/../app/command_line.cpp" "$scratch/app/"
cp -r "$source_folder/po" "$scratch/cli/po"
script=$scratch/cli/po/messages.sh
po=$scratch/cli/po/ja.po

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect STATUS PATTERN COMMAND...: runs COMMAND, which must end with STATUS
# and say something that matches the extended regular expression PATTERN.
expect() {
  local status=$1 pattern=$2 output code
  shift 2
  output=$("$@" 2>&1)
  code=$?
  if ((code != status)); then
    fail "$* exited $code, not $status:"$'\n'"$output"
  elif ! grep -Eq -- "$pattern" <<<"$output"; then
    fail "$* did not say /$pattern/:"$'\n'"$output"
  fi
}

if ! bash "$script" check >/dev/null 2>&1; then
  echo "FAIL: the catalogue does not pass its check to begin with (messages.sh check says why)"
  exit 1
fi

# A changed text.
sed -i 's/"cannot write to standard output"/"cannot write to the standard output"/' "$scratch/cli/cli.cpp"
grep -q 'cannot write to the standard output' "$scratch/cli/cli.cpp" || fail "the text to change is not in cli.cpp"
expect 1 "run $script update" bash "$script" check
expect 0 "accept ja.po" bash "$script" update
expect 1 "#\\| msgid \"cannot write to standard output\"" bash "$script" check
expect 1 "then run $script accept ja.po" bash "$script" check
grep -q '^#~' "$po" && fail "update left texts the sources no longer have in ja.po"
expect 0 'msgstr "標準出力に書き込めません"' bash "$script" accept ja.po
expect 0 'translated messages' bash "$script" check
grep -Eq '^#(, fuzzy|\|)' "$po" && fail "accept left a fuzzy mark or an old text in ja.po"

# A new text: untranslated until someone translates it.
printf '%s\n' '#include "cli/message.h"' 'std::string Added() { return zav::cli::Tr("an added text"); }' \
  >"$scratch/cli/added.cpp"
expect 1 'run .*update' bash "$script" check
expect 0 'untranslated' bash "$script" update
expect 1 'msgid "an added text"' bash "$script" check
sed -i '/^msgid "an added text"$/{n;s/^msgstr ""$/msgstr "追加した文"/}' "$po"
expect 0 'translated messages' bash "$script" check

if ((failures > 0)); then
  echo "$failures check(s) of the message workflow failed"
  exit 1
fi
echo "the message workflow checks passed"
