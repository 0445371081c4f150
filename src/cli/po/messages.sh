#!/usr/bin/env bash
# zav-cli's message catalogue. "update" extracts the texts of the sources
# (the arguments of Tr and TrN) into zav-cli.pot and merges them into each
# language's .po, where new texts then wait for their translation; "check"
# fails unless zav-cli.pot is what the sources give, each .po has exactly
# its texts, and every one is translated, none fuzzy, its conversions those
# of the English (msgfmt --check).
# Usage: messages.sh update|check
set -euo pipefail
po=$(cd "$(dirname "$0")" && pwd)
cli=$(dirname "$po")

# Into $1. File names without line numbers, so that the template changes
# only when the texts do.
extract() {
  (cd "$cli" && xgettext --language=C++ --from-code=UTF-8 --keyword= --keyword=Tr --keyword=TrN:1,2 \
    --add-comments=TRANSLATORS: --add-location=file --sort-by-file \
    --no-wrap --package-name=zav-cli --copyright-holder="The ZAV developers" \
    --msgid-bugs-address=zav@users.noreply.invalid \
    -o "$1" ./*.cpp ./*.h)
}
# The template without the date of its making.
undated() { grep -v '^"POT-Creation-Date: ' "$1"; }

case ${1:-} in
  update)
    extract "$po/zav-cli.pot.new"
    if [[ -f $po/zav-cli.pot ]] && cmp -s <(undated "$po/zav-cli.pot") <(undated "$po/zav-cli.pot.new"); then
      rm "$po/zav-cli.pot.new"
    else
      mv "$po/zav-cli.pot.new" "$po/zav-cli.pot"
    fi
    for file in "$po"/*.po; do
      msgmerge --quiet --update --backup=none --add-location=file --no-wrap "$file" "$po/zav-cli.pot"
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
      # Each text of the sources in the .po, and no other.
      msgcmp "$file" "$scratch/zav-cli.pot" || { echo "$name lacks texts: run $0 update"; failed=1; }
      msgcmp --use-untranslated "$scratch/zav-cli.pot" "$file" ||
        { echo "$name has texts the sources no longer have: run $0 update"; failed=1; }
      statistics=$(msgfmt --check --statistics -o /dev/null "$file" 2>&1) || failed=1
      echo "$name: $statistics"
      if [[ $statistics == *untranslated* || $statistics == *fuzzy* ]]; then
        echo "$name: every text must be translated, none fuzzy"
        failed=1
      fi
    done
    exit $failed
    ;;
  *)
    echo "usage: $0 update|check" >&2
    exit 2
    ;;
esac
