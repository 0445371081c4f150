#!/usr/bin/env bash
# zav-cli's message catalogue.
#   update  extracts the texts of the sources (the arguments of Tr, TrN,
#           OptionHelp and N_ in zav-cli's sources and in the window's
#           command line, whose --help shares the catalogue) into
#           zav-cli.pot and merges them into each language's .po: a new
#           text waits there untranslated; a changed one keeps its old
#           translation, marked fuzzy, with its old English above it
#           ("#| msgid"); a text that the sources no longer have is dropped.
#   accept  once the fuzzy entries of the .po files named (all, without
#           names) have been checked and corrected: clears their marks and
#           old English, and shows what it accepted.
#   check   fails unless zav-cli.pot is what the sources give, each .po has
#           exactly its texts, and every one is translated, none fuzzy, its
#           conversions those of the English (msgfmt --check); it shows the
#           entries that wait for the translator.
# Usage: messages.sh update | accept [LANGUAGE.po...] | check
set -euo pipefail
po=$(cd "$(dirname "$0")" && pwd)
cli=$(dirname "$po")

# What the translator of each option's description is told.
option_help="TRANSLATORS: One option's description in --help, with its line breaks \
where the translation reads best. The help starts the descriptions in the 27th \
column and ends its lines before the 80th, so each line takes at most 53 columns \
(a kana or kanji takes two). Options, their values and SOURCE stay as they are."

# Into $1. File names without line numbers, so that the template changes
# only when the texts do.
extract() {
  (cd "$cli" && xgettext --language=C++ --from-code=UTF-8 --keyword= --keyword=Tr --keyword=TrN:1,2 \
    --keyword=N_ --keyword=OptionHelp:1,"\"$option_help\"" \
    --add-comments=TRANSLATORS: --add-location=file --sort-by-file \
    --no-wrap --package-name=zav-cli --copyright-holder="The ZAV developers" \
    --msgid-bugs-address=zav@users.noreply.invalid \
    -o "$1" ./*.cpp ./*.h ../app/command_line.cpp)
}
# The template without the date of its making.
undated() { grep -v '^"POT-Creation-Date: ' "$1"; }
# The entries of a .po that msgattrib selects with $2, without the header
# and the file names.
entries() { msgattrib "$2" --no-wrap --no-location "$1" | sed '1,/^$/d'; }
statistics() { msgfmt --check --statistics -o /dev/null "$1" 2>&1; }

case ${1:-} in
  update)
    extract "$po/zav-cli.pot.new"
    if [[ -f $po/zav-cli.pot ]] && cmp -s <(undated "$po/zav-cli.pot") <(undated "$po/zav-cli.pot.new"); then
      rm "$po/zav-cli.pot.new"
    else
      mv "$po/zav-cli.pot.new" "$po/zav-cli.pot"
    fi
    for file in "$po"/*.po; do
      msgmerge --quiet --previous --add-location=file --no-wrap -o "$file.new" "$file" "$po/zav-cli.pot"
      msgattrib --no-obsolete --no-wrap -o "$file" "$file.new"
      rm "$file.new"
      counts=$(statistics "$file") || true
      echo "$(basename "$file"): $counts"
      if [[ $counts == *untranslated* ]]; then
        echo "  translate the new texts (their msgstr is empty) in $file"
      fi
      if [[ $counts == *fuzzy* ]]; then
        echo "  correct the translations of the changed texts (#, fuzzy) in $file," \
          "then run $0 accept $(basename "$file")"
      fi
    done
    ;;
  accept)
    shift
    names=("$@")
    ((${#names[@]} > 0)) || names=("$po"/*.po)
    for name in "${names[@]}"; do
      file=$po/$(basename "$name")
      [[ -f $file ]] || { echo "no $file" >&2; exit 2; }
      accepted=$(entries "$file" --only-fuzzy)
      if [[ -z $accepted ]]; then
        echo "$(basename "$file"): nothing is fuzzy"
        continue
      fi
      echo "$(basename "$file"): accepting these translations as they stand:"
      grep -v -e '^#, fuzzy' -e '^#| ' <<<"$accepted"
      msgattrib --clear-fuzzy --clear-previous --no-wrap -o "$file" "$file"
    done
    ;;
  check)
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    failed=0
    extract "$scratch/zav-cli.pot"
    if ! diff -u <(undated "$po/zav-cli.pot") <(undated "$scratch/zav-cli.pot"); then
      echo "zav-cli.pot differs from the texts of the sources: run $0 update"
      failed=1
    fi
    for file in "$po"/*.po; do
      name=$(basename "$file")
      # Each text of the sources in the .po, and no other; whether each is
      # translated is told below.
      msgcmp --use-fuzzy --use-untranslated "$file" "$scratch/zav-cli.pot" ||
        { echo "$name lacks texts: run $0 update"; failed=1; }
      msgcmp --use-fuzzy --use-untranslated "$scratch/zav-cli.pot" "$file" ||
        { echo "$name has texts the sources no longer have: run $0 update"; failed=1; }
      counts=$(statistics "$file") || failed=1
      echo "$name: $counts"
      if [[ $counts == *untranslated* ]]; then
        echo "$name: every text must be translated; translate these in $file:"
        entries "$file" --untranslated
        failed=1
      fi
      if [[ $counts == *fuzzy* ]]; then
        echo "$name: these texts changed after they were translated (fuzzy; '#| msgid' is the" \
          "old English): check and correct each translation in $file, then run $0 accept $name"
        entries "$file" --only-fuzzy
        failed=1
      fi
    done
    exit $failed
    ;;
  *)
    echo "usage: $0 update | accept [LANGUAGE.po...] | check" >&2
    exit 2
    ;;
esac
