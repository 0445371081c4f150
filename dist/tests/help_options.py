#!/usr/bin/env python3
"""The options that a program's --help lists, read from its layout: an
indented option column ("-o, --output OUT" or "--password-file F"), two or
more spaces, the description, whose further lines are indented to the
description's column. Shared by the tests that hold the manual pages and the
shell completions to the help.

Run as a program, prints the options of PROGRAM --help in the C locale, one
a line: short form, long form, argument and description, separated by tabs
(an empty field where there is none).

Usage: help_options.py PROGRAM
"""
import os
import re
import subprocess
import sys
import unicodedata
from dataclasses import dataclass

OPTION_LINE = re.compile(r"^( +)(?:(-\w), )?(--[\w-]+)(?: ([^\s,]+))?( {2,})(\S.*)$")


@dataclass
class Option:
    short: str  # "-o", or ""
    long: str  # "--output"
    argument: str  # "OUT", or ""
    description: str  # its lines joined
    column: int  # where the description starts, from 0


def width(text):
    """Columns on a terminal: a kana or kanji (East Asian wide) takes two."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def join(lines):
    """A description's lines as one text: a line break after a wide character
    (Japanese) stands for nothing, after any other for a space."""
    text = ""
    for line in lines:
        if text and width(text[-1]) == 1:
            text += " "
        text += line
    return text


def options(text):
    found = []
    lines = None
    for line in text.splitlines():
        m = OPTION_LINE.match(line)
        if m:
            indent, short, long, argument, gap, first = m.groups()
            column = width(line) - width(first)
            lines = [first]
            found.append(Option(short or "", long, argument or "", "", column))
        elif lines is not None and line.startswith(" " * found[-1].column) and line.strip():
            lines.append(line.strip())
        else:
            lines = None
            continue
        found[-1].description = join(lines)
    return found


def help_text(program, locale):
    """PROGRAM --help under LOCALE, whatever language the environment asks for."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANGUAGE"}
    env["LC_ALL"] = locale
    return subprocess.run([program, "--help"], check=True, capture_output=True, text=True,
                          env=env).stdout


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    for option in options(help_text(sys.argv[1], "C.UTF-8")):
        print("\t".join((option.short, option.long, option.argument, option.description)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
