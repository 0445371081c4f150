#!/usr/bin/env python3
"""Checks that a program's --help and its manual page name the same options
(and, where --help tells them, the same exit statuses).

Usage: man_help_test.py PROGRAM MANPAGE
"""
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def help_facts(program):
    text = subprocess.run([program, "--help"], check=True, capture_output=True, text=True).stdout
    options = set()
    for line in text.splitlines():
        # An option line: indented, the option column up to two spaces.
        m = re.match(r"^\s+(-[^ ].*?)(?:\s{2,}|$)", line)
        if m:
            options.update(OPTION.findall(m.group(1)))
    statuses = set()
    m = re.search(r"Exit status:(.*?)(?:\n\n|$)", text, re.S)
    if m:
        statuses = set(re.findall(r"\b(\d+) [a-z]", m.group(1)))
    return options, statuses


def plain(roff):
    """The text of a roff line without fonts and escapes."""
    roff = re.sub(r"\\f[BIRP]", "", roff)
    roff = roff.replace("\\-", "-").replace('"', "")
    return re.sub(r"^\.[A-Z]+\s*", "", roff)


def man_facts(page):
    sections = {}
    name = None
    lines = open(page, encoding="utf-8").read().splitlines()
    for i, line in enumerate(lines):
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            sections[name] = []
        elif name and line.startswith(".TP") and i + 1 < len(lines):
            sections[name].append(plain(lines[i + 1]))
    options = set()
    for tag in sections.get("OPTIONS", []):
        for option in OPTION.findall(tag):
            options.add(option.split("=")[0])
    statuses = {tag.strip() for tag in sections.get("EXIT STATUS", []) if tag.strip().isdigit()}
    return options, statuses


def main():
    program, page = sys.argv[1], sys.argv[2]
    # Help that cannot be written (a full disk) is a failure, not a success.
    with open("/dev/full", "w") as full:
        if subprocess.run([program, "--help"], stdout=full, stderr=subprocess.DEVNULL).returncode == 0:
            print(f"{program} --help >/dev/full exited 0")
            return 1
    help_options, help_statuses = help_facts(program)
    man_options, man_statuses = man_facts(page)
    # "--" ends the options by convention; the page explains it, --help need not.
    man_options.discard("--")
    failed = False
    if not help_options:
        print(f"no options found in {program} --help")
        failed = True
    for what, only_help, only_man in (
        ("options", help_options - man_options, man_options - help_options),
        ("exit statuses", help_statuses - man_statuses,
         man_statuses - help_statuses if help_statuses else set()),
    ):
        if only_help:
            print(f"{what} in --help but not in {page}: {sorted(only_help)}")
            failed = True
        if only_man:
            print(f"{what} in {page} but not in --help: {sorted(only_man)}")
            failed = True
    if failed:
        return 1
    print(f"{page}: options {sorted(help_options)}, exit statuses {sorted(help_statuses)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
