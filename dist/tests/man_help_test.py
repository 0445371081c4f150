#!/usr/bin/env python3
"""Checks that a program's --help and its manual pages tell the same options:
the same names, each with the argument --help gives it, and, where page and
help are in one language, each option's description in --help within the
page's paragraph of that option (the page may say more). Where --help tells
the exit statuses, the pages must list the same. The help itself must keep
its layout: lines that end before the 80th column (a kana or kanji takes
two) and the descriptions of its options in one column.

The pages may be in English or Japanese. --help is read in the C locale; with
--japanese-help the Japanese pages are compared with --help under a Japanese
locale, which must then be Japanese (a program that speaks the locale's
language; the environment says where its catalogue is). Without it a
Japanese page is compared with the English help by names only.

Usage: man_help_test.py [--japanese-help] PROGRAM MANPAGE...
"""
import re
import subprocess
import sys

from help_options import help_text, options, width

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")
LINE_END = 79


def help_facts(text):
    statuses = set()
    m = re.search(r"(?:Exit status|終了ステータス):(.*?)(?:\n\n|$)", text, re.S)
    if m:
        # A number, a space and its meaning, in either language.
        statuses = set(re.findall(r"\b(\d+) (?!\d)\w", m.group(1)))
    return options(text), statuses


def layout_problems(text, help_options):
    problems = [f"line {n} is {width(line)} columns wide, past the {LINE_END}th: {line!r}"
                for n, line in enumerate(text.splitlines(), 1) if width(line) > LINE_END]
    columns = {option.column for option in help_options}
    if len(columns) > 1:
        problems.append("the options' descriptions start in different columns: " +
                        ", ".join(f"{o.long} in {o.column + 1}" for o in help_options))
    return problems


ESCAPES = {"-": "-", "(lq": "\u201c", "(rq": "\u201d", "(aq": "'", "e": "\\", "&": "", "~": " ",
           " ": " ", "[Eu]": "\u20ac"}
ESCAPE = re.compile(r"\\(f[BIRP]|\[u([0-9A-Fa-f]{4,6})\]|\(..|\[\w+\]|.)")


def unescape(roff):
    def one(m):
        if m.group(1).startswith("f"):
            return ""
        if m.group(2):
            return chr(int(m.group(2), 16))
        return ESCAPES.get(m.group(1), m.group(1))
    return ESCAPE.sub(one, roff)


def text_of(line):
    """What a roff line shows: the arguments of a font macro (.B, .IR...)
    with the fonts dropped, a text line as it is."""
    m = re.match(r"^\.([BIR]{1,2})(?:\s+(.*))?$", line)
    if not m:
        return unescape(line)
    words = [w.group(1).replace('""', '"') if w.group(1) is not None else w.group(2)
             for w in re.finditer(r'"((?:[^"]|"")*)"|(\S+)', m.group(2) or "")]
    # .B and .I set their words apart; .BR, .IR... alternate fonts without spaces.
    return unescape((" " if len(m.group(1)) == 1 else "").join(words))


# The headings of the sections read here, in each language of the pages.
OPTIONS = ("OPTIONS", "オプション")
EXIT_STATUS = ("EXIT STATUS", "終了ステータス")


def is_japanese(page):
    text = open(page, encoding="utf-8").read()
    return any(f".SH {name}" in text for name in OPTIONS[1:])


def paragraphs(page):
    """Each section's .TP paragraphs as (tag, body) texts."""
    sections = {}
    name = None
    paragraph = None
    for line in open(page, encoding="utf-8").read().splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            sections[name] = []
            paragraph = None
        elif name and line.startswith(".TP"):
            paragraph = []
            sections[name].append(paragraph)
        elif re.match(r"^\.(PP|P|LP|SS|RS|RE|IP|EX|EE)\b", line):
            paragraph = None
        elif paragraph is not None and not line.startswith('.\\"'):
            paragraph.append(text_of(line))
    found = {}
    for section, tagged in sections.items():
        found[section] = [(lines[0], " ".join(lines[1:])) for lines in tagged if lines]
    return found


def section(sections, names):
    for name in names:
        if name in sections:
            return sections[name]
    return []


def man_facts(page):
    sections = paragraphs(page)
    described = {}
    for tag, body in section(sections, OPTIONS):
        for option in OPTION.findall(tag):
            described.setdefault(option.split("=")[0], (tag, body))
    statuses = {tag.strip() for tag, _ in section(sections, EXIT_STATUS) if tag.strip().isdigit()}
    return described, statuses


def column_of(option):
    """The option as the help's column shows it: "-o, --output OUT"."""
    names = ", ".join(name for name in (option.short, option.long) if name)
    return f"{names} {option.argument}".strip()


def spaced(text):
    return re.sub(r"\s+", " ", text).strip()


def description_problems(help_options, described, page):
    problems = []
    for option in help_options:
        if option.long not in described:
            continue  # told with the names
        tag, body = described[option.long]
        if not re.match(re.escape(column_of(option)) + r"(?![\w=-])", spaced(tag)):
            problems.append(f"{page}: the paragraph of {option.long} is headed '{spaced(tag)}',"
                            f" not '{column_of(option)}' as in --help")
        wanted = spaced(option.description)
        body = spaced(body)
        if wanted not in body and wanted[:1].upper() + wanted[1:] not in body:
            problems.append(f"{page}: the paragraph of {option.long} does not say what --help"
                            f" says of it:\n  --help: {wanted}\n  page:   {body}")
    return problems


def check(program, help_options, help_statuses, page, same_language):
    described, man_statuses = man_facts(page)
    help_names = {name for o in help_options for name in (o.short, o.long) if name}
    man_names = set(described)
    # "--" ends the options by convention; the page explains it, --help need not.
    man_names.discard("--")
    problems = []
    for what, only_help, only_man in (
        ("options", help_names - man_names, man_names - help_names),
        ("exit statuses", help_statuses - man_statuses,
         man_statuses - help_statuses if help_statuses else set()),
    ):
        if only_help:
            problems.append(f"{what} in {program} --help but not in {page}: {sorted(only_help)}")
        if only_man:
            problems.append(f"{what} in {page} but not in {program} --help: {sorted(only_man)}")
    if same_language:
        problems += description_problems(help_options, described, page)
    for problem in problems:
        print(problem)
    if not problems:
        compared = "names and descriptions" if same_language else "names"
        print(f"{page}: the {compared} of options {sorted(help_names)},"
              f" exit statuses {sorted(help_statuses)}")
    return not problems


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
        japanese = is_japanese(page)
        locale = "ja_JP.UTF-8" if japanese_help and japanese else "C.UTF-8"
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
        problems = layout_problems(text, help_options)
        for problem in problems:
            print(f"{program} --help under {locale}: {problem}")
        results.append(not problems)
        same_language = japanese == (locale != "C.UTF-8")
        results.append(check(f"{program} ({locale})", help_options, help_statuses, page,
                             same_language))
    return 0 if pages and all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
