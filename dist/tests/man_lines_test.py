#!/usr/bin/env python3
"""Checks that man sets the Japanese manual pages as a Japanese reader
expects at every terminal width: no line ends with an opening bracket, and
none begins with a closing bracket or with 、 or 。. man-db sets a page with
groff's Japanese line breaking when the page lies in a ja/man1 folder, as
installed; each page is set from such a folder at widths from 40 to 120
columns.

Usage: man_lines_test.py PAGE...
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unicodedata

OPENING = "「『（［【〔｛〈《“"
CLOSING = "」』）］】〕｝〉》”、。，．"
WIDTHS = range(40, 121)


def width(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def set_page(page, columns):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANGUAGE"}
    env.update(LC_ALL="C.UTF-8", MANWIDTH=str(columns), MAN_KEEP_FORMATTING="")
    result = subprocess.run(["man", "-E", "UTF-8", "-l", page], capture_output=True, text=True,
                            env=env, check=True)
    return result.stdout.splitlines()


def problems(page, name):
    found = []
    for columns in WIDTHS:
        lines = set_page(page, columns)
        for n, line in enumerate(lines, 1):
            text = line.strip()
            if not text:
                continue
            # Without the Japanese line breaking, a paragraph would be one
            # long line, and the checks below would see nothing to fault.
            # (At a narrow width a long name may stick out, and the examples
            # are set as written.)
            if columns == 80 and width(line) > columns and width(line) > len(line):
                found.append(f"{name} at {columns} columns: line {n} is {width(line)} wide,"
                             f" not broken: {text}")
            if text[-1] in OPENING:
                found.append(f"{name} at {columns} columns: line {n} ends with"
                             f" '{text[-1]}': {text}")
            if text[0] in CLOSING:
                found.append(f"{name} at {columns} columns: line {n} begins with"
                             f" '{text[0]}': {text}")
    return found


def main():
    pages = sys.argv[1:]
    if not pages:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    if shutil.which("man") is None:
        print("man is not installed: skipped")
        return 77
    failed = False
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.join(scratch, "man", "ja", "man1")
        os.makedirs(folder)
        for page in pages:
            name = os.path.basename(page)
            placed = os.path.join(folder, name)
            shutil.copyfile(page, placed)
            found = problems(placed, name)
            for problem in found:
                print(problem)
            if found:
                failed = True
            else:
                print(f"{name}: set whole at {WIDTHS.start} to {WIDTHS.stop - 1} columns")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
