#!/usr/bin/env python3
"""Checks that a program's --help and its manual pages name the same options
(and, where --help tells them, the same exit statuses). The pages may be in
English or Japanese. --help is read in the C locale; with --japanese-help
the Japanese pages are compared with --help under a Japanese locale, which
must then be Japanese (a program that speaks the locale's language; the
environment says where its catalogue is).

Usage: man_help_test.py [--japanese-help] PROGRAM MANPAGE...
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def help_text(program, locale):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANGUAGE"}
    env["LC_ALL"] = locale
    return subprocess.run([program, "--help"], check=True, capture_output=True, text=True,
                          env=env).stdout


def help_facts(text):
    options = set()
    for line in text.splitlines():
        # An option line: indented, the option column up to two spaces.
        m = re.match(r"^\s+(-[^ ].*?)(?:\s{2,}|$)", line)
        if m:
            options.update(OPTION.findall(m.group(1)))
    statuses = set()
    m = re.search(r"(?:Exit status|終了ステータス):(.*?)(?:\n\n|$)", text, re.S)
    if m:
        # A number, a space and its meaning, in either language.
        statuses = set(re.findall(r"\b(\d+) (?!\d)\w", m.group(1)))
    return options, statuses


def plain(roff):
    """The text of a roff line without fonts and escapes."""
    roff = re.sub(r"\\f[BIRP]", "", roff)
    roff = roff.replace("\\-", "-").replace('"', "")
    return re.sub(r"^\.[A-Z]+\s*", "", roff)


# The headings of the sections read here, in each language of the pages.
OPTIONS = ("OPTIONS", "オプション")
EXIT_STATUS = ("EXIT STATUS", "終了ステータス")


def section(sections, names):
    for name in names:
        if name in sections:
            return sections[name]
    return []


def is_japanese(page):
    text = open(page, encoding="utf-8").read()
    return any(f".SH {name}" in text for name in OPTIONS[1:])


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
    for tag in section(sections, OPTIONS):
        for option in OPTION.findall(tag):
            options.add(option.split("=")[0])
    statuses = {tag.strip() for tag in section(sections, EXIT_STATUS) if tag.strip().isdigit()}
    return options, statuses


def check(program, help_options, help_statuses, page):
    man_options, man_statuses = man_facts(page)
    # "--" ends the options by convention; the page explains it, --help need not.
    man_options.discard("--")
    failed = False
    for what, only_help, only_man in (
        ("options", help_options - man_options, man_options - help_options),
        ("exit statuses", help_statuses - man_statuses,
         man_statuses - help_statuses if help_statuses else set()),
    ):
        if only_help:
            print(f"{what} in {program} --help but not in {page}: {sorted(only_help)}")
            failed = True
        if only_man:
            print(f"{what} in {page} but not in {program} --help: {sorted(only_man)}")
            failed = True
    if not failed:
        print(f"{page}: options {sorted(help_options)}, exit statuses {sorted(help_statuses)}")
    return not failed


def main():
    args = sys.argv[1:]
    japanese_help = args[:1] == ["--japanese-help"]
    program, pages = args[japanese_help], args[japanese_help + 1:]
    # Help that cannot be written (a full disk) is a failure, not a success.
    with open("/dev/full", "w") as full:
        if subprocess.run([program, "--help"], stdout=full, stderr=subprocess.DEVNULL).returncode == 0:
            print(f"{program} --help >/dev/full exited 0")
            return 1
    results = []
    for page in pages:
        locale = "ja_JP.UTF-8" if japanese_help and is_japanese(page) else "C.UTF-8"
        text = help_text(program, locale)
        if locale != "C.UTF-8" and f"\n{OPTIONS[1]}:\n" not in text:
            print(f"{program} --help under {locale} is not Japanese (is the locale there?):\n{text}")
            results.append(False)
            continue
        help_options, help_statuses = help_facts(text)
        if not help_options:
            print(f"no options found in {program} --help under {locale}")
            results.append(False)
            continue
        results.append(check(f"{program} ({locale})", help_options, help_statuses, page))
    return 0 if pages and all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
