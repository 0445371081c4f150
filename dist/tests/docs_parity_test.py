#!/usr/bin/env python3
"""Checks that the users' documents say the same in both languages, as far as
that can be checked:

- the same sections in the same order: README.en.md and README.ja.md, each
  manual page and its Japanese page, and the two halves of the Windows
  README.txt, by the mapping of headings below;
- zav-cli's options and exit statuses as --help gives them (in English and
  under a Japanese locale): every option, with its argument, in the options
  table of both guides, no option there or in README.txt that --help lacks,
  and every exit status with its meaning in the language of the document;
  and each option of zav --help in both guides;
- every text quoted in 「」 or "" (“” in the English pages) is exactly one of
  the program's own texts (the windows' texts in dialogs/dialogs.h,
  runs/runs.h and app/main_window.h, zav-cli's in src/cli/po/ja.po, the
  file managers' entries and the installer's texts), or one of the texts of
  other programs the documents name (OTHERS); and each document quotes the
  same program texts as its counterpart in the other language;
- every relative link and picture in the Markdown documents resolves, to a
  file and, after "#", to one of its headings.

Usage: docs_parity_test.py SOURCE_DIR ZAV_CLI [ZAV]
(ZAV_LOCALEDIR in the environment names the build's message catalogues.)
"""
import os
import re
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from help_options import help_text, options, width  # noqa: E402
from man_help_test import unescape  # noqa: E402

# README.en.md's headings and README.ja.md's, in both guides' order.
GUIDE_HEADINGS = {
    "ZAV users' guide": "ZAV 利用者ガイド",
    "Installing": "インストール",
    "Debian and Ubuntu": "Debian・Ubuntu",
    "Windows": "Windows",
    "Checking a download": "ダウンロードしたファイルの確認",
    "Using the window": "使い方",
    "Protecting a file": "ファイルを保護する",
    "Restoring a file": "元に戻す",
    "From the file manager": "ファイルマネージャーから渡す",
    "Other ways to open a file": "そのほかのファイルを開く方法",
    "The menu and the version dialog": "メニューとバージョン情報",
    "While a file is handled": "処理中のウィンドウ",
    "The keyboard and screen readers": "キーボードとスクリーンリーダー",
    "Larger fonts and dark palettes": "文字の大きさと配色",
    "The window on Windows": "Windows のウィンドウ",
    "What happens to files": "ファイルはどうなるか",
    "Passwords": "パスワード",
    "Security note": "安全性についての注意",
    "zav-cli (the command-line tool)": "zav-cli（コマンドライン版）",
    "Options": "オプション",
    "Outputs": "出力先",
    "Giving the password": "パスワードの渡し方",
    "Exit status": "終了ステータス",
    "Messages and languages": "表示と言語",
    "How outputs are written": "出力の書き込み",
    "Troubleshooting": "困ったときは",
}

# The manual pages' sections, English and Japanese.
MAN_SECTIONS = {
    "NAME": "名前",
    "SYNOPSIS": "書式",
    "DESCRIPTION": "説明",
    "KEYBOARD": "キーボード",
    "OPTIONS": "オプション",
    "PASSWORD": "パスワード",
    "OUTPUT FILES": "出力ファイル",
    "EXIT STATUS": "終了ステータス",
    "ENVIRONMENT": "環境変数",
    "FILES": "ファイル",
    "SECURITY": "セキュリティ",
    "EXAMPLES": "例",
    "SEE ALSO": "関連項目",
}

# README.txt's English headings and the Japanese ones before them.
README_TXT_HEADINGS = {
    "About ZAV": "ZAV について",
    "Installing and removing": "インストールと削除",
    "Checking a download": "ダウンロードしたファイルの確認",
    "Using the window": "使い方",
    "What happens to files": "ファイルはどうなるか",
    "Passwords": "パスワード",
    "Security note": "安全性についての注意",
    "zav-cli.exe": "zav-cli.exe（コマンドライン版）",
}

# Texts of other programs that the documents quote: the desktops', the file
# managers' and Windows' own menus and tools, a font's name, and examples of
# what a user types or sees.
OTHERS = {
    "Open With Other Application", "別のアプリケーションで開く", "Open with", "プログラムから開く",
    "Send to", "送る", "Show more options", "その他のオプションを表示", "Actions", "アクション",
    "Caja-Actions actions", "設定", "アプリ", "システム情報", "Noto Sans CJK JP,11",
    "No such file or directory", "そのようなファイルやディレクトリはありません", "Open with ZAV",
    "ZAV で開く",
}

MARKDOWN = ("README.md", "README.en.md", "README.ja.md", "CONTRIBUTING.md", "docs/BUILDING.md",
            "docs/FORMAT.md")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


# --- The program's texts ---------------------------------------------------

LITERALS = r"((?:\"(?:[^\"\\]|\\.)*\"\s*)+)"


def literal(text):
    return "".join(re.findall(r"\"((?:[^\"\\]|\\.)*)\"", text))


def one_message(name):
    """The name of a text without its language, so that a text and its
    translation are one message: kDropDescriptionJa and ...En,
    ZAV_MENU_PROTECT_JA and ..._EN."""
    return re.sub(r"(_?(JA|EN|Ja|En|Japanese|English))$", "", name)


def c_literals(text):
    """A header's texts, `constexpr std::string_view kName = "..." "...";`
    (or `char kName[]`), by their names."""
    return [(one_message(m.group(1)), literal(m.group(2))) for m in re.finditer(
        r"constexpr (?:std::string_view|char) (k\w+)(?:\[\])?\s*=\s*" + LITERALS + ";", text)]


def po_texts(text):
    """The catalogue's texts, each translation under its English text."""
    found = []
    for entry in text.split("\n\n"):
        values = [(key, literal(v).replace("\\n", "\n").replace('\\"', '"'))
                  for key, v in re.findall(r"^(msgid|msgid_plural|msgstr(?:\[\d\])?)\s+" + LITERALS,
                                           entry, re.M)]
        msgid = next((v for key, v in values if key == "msgid"), "")
        found += [(msgid, v) for _, v in values if v and msgid]
    return found


def forms(text):
    """The ways a document may quote one text: as it is; without its access
    key ("終了(&X)" as "終了(X)" or "終了"), as a caption is read; a label
    without its colon; each part of a filter ("description|pattern") and of
    a text with conversions ("'%s': not a regular file")."""
    out = {text}
    out.add(text.replace("&", ""))
    out.add(re.sub(r"\(&\w\)", "", text))
    for t in list(out):
        out.add(t.rstrip(":"))
        out.update(p for p in t.split("|"))
        for part in re.split(r"%(?:\d+\$)?[sd]|\n", t):
            part = part.strip(" :'")
            if part:
                out.add(part)
    return {t for t in out if t}


def program_texts(source):
    """Each form of the program's texts, with the messages it is a form of."""
    texts = []
    for header in ("src/dialogs/dialogs.h", "src/dialogs/sysinfo.h", "src/runs/runs.h",
                   "src/app/main_window.h"):
        texts += c_literals(read(os.path.join(source, header)))
    texts += po_texts(read(os.path.join(source, "src/cli/po/ja.po")))
    texts += [(one_message(name), text) for name, text in re.findall(
        r'^set\((ZAV_(?:MENU|TEXT)_\w+) "([^"]*)"\)', read(os.path.join(source, "dist/CMakeLists.txt")),
        re.M)]
    texts += re.findall(r'^LangString (\w+) \$\{LANG_\w+\} "([^"]*)"',
                        read(os.path.join(source, "dist/windows/zav.nsi")), re.M)
    known = {}
    for message, text in texts:
        for form in forms(text):
            known.setdefault(form, set()).add(message)
    return known


# --- Quotes -----------------------------------------------------------------

def join_lines(text):
    """Lines joined as a reader reads them: a break between wide characters
    (Japanese) stands for nothing, any other for a space."""
    out = ""
    for line in text.split("\n"):
        line = line.strip().lstrip(">").strip()
        if out and line and (width(out[-1]) == 1 or width(line[0]) == 1):
            out += " "
        out += line
    return out


def quotes(text):
    """The texts quoted in 「」 (nested ones kept inside their quote) and in
    "" or “”, each with its lines joined."""
    found = []
    depth, start = 0, 0
    for i, c in enumerate(text):
        if c == "「":
            if depth == 0:
                start = i + 1
            depth += 1
        elif c == "」" and depth:
            depth -= 1
            if depth == 0:
                found.append(join_lines(text[start:i]))
    for m in re.finditer(r'"([^"\n]*(?:\n[^"\n]*){0,3})"|“([^”]*)”', text):
        found.append(join_lines(m.group(1) if m.group(1) is not None else m.group(2)))
    return found


def markdown_prose(text):
    """A Markdown text without its code: fenced blocks and `spans` go, since
    a command's quotes are no message."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
    return re.sub(r"`[^`\n]*`", "`", text)


def plain_prose(text):
    """README.txt without its command lines (indented by two and holding a
    command) and the arguments that are quoted paths or variables."""
    text = re.sub(r'zav(?:-cli)?(?:\.exe)? "[^"]*"', "", text)
    return re.sub(r'\$env:\w+="[^"]*"', "", text)


def man_prose(page):
    lines = [unescape(line) if not line.startswith(".") else
             re.sub(r"^\.\w+\s*", "", unescape(line)).replace('"', "")
             for line in read(page).splitlines() if not line.startswith('.\\"')]
    return "\n".join(lines)


def checked(quote, sections):
    """Whether a quote is a text to look up: not a link to a section (checked
    as a link) nor a section's name, not a character, a file name or
    an escape shown as an example."""
    return not (len(quote) == 1 or quote in sections
                or re.fullmatch(r"\[[^\]]*\]\([^)]*\)", quote)
                or re.fullmatch(r"\S*\.\w+", quote) or re.search(r"\\[xuntr]", quote))


def quote_problems(name, prose, known, sections):
    problems, used = [], {}
    for quote in quotes(prose):
        if not checked(quote, sections) or quote in OTHERS:
            continue
        if quote in known:
            used.update((message, quote) for message in known[quote])
        else:
            problems.append(f"{name}: the quoted text \"{quote}\" is none of the program's texts")
    return problems, used


def same_quotes(pair, used):
    """Both documents of a pair quote the same messages (each in its own
    language where the message has two)."""
    a, b = pair
    problems = []
    for one, other in ((a, b), (b, a)):
        missing = sorted(used[one].keys() - used[other].keys())
        if missing:
            problems.append(f"{one} quotes texts that {other} does not: " +
                            ", ".join(f"\"{used[one][m]}\" ({m})" for m in missing))
    return problems


# --- Headings ----------------------------------------------------------------

def markdown_headings(text):
    return [(len(m.group(1)), m.group(2).strip())
            for m in re.finditer(r"^(#+) (.*)$", markdown_prose_keep_headings(text), re.M)]


def markdown_prose_keep_headings(text):
    return re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)


def man_sections(page):
    return [unescape(line[4:].strip().strip('"')) for line in read(page).splitlines()
            if line.startswith(".SH ")]


def txt_headings(text):
    """README.txt's headings: a line underlined with "=" or "-"."""
    lines = text.splitlines()
    return [(lines[i], lines[i + 1][0]) for i in range(len(lines) - 1)
            if lines[i].strip() and re.fullmatch(r"(=+|-+)", lines[i + 1])
            and width(lines[i]) <= len(lines[i + 1])]


def heading_problems(what, english, japanese, mapping):
    """Both lists of headings in the same order, each pair in the mapping."""
    problems = []
    unmapped = [h for h in english if h not in mapping]
    if unmapped:
        problems.append(f"{what}: English headings without a Japanese one in the mapping: {unmapped}")
    wanted = [mapping.get(h, f"({h})") for h in english]
    if wanted != japanese:
        extra = [h for h in japanese if h not in wanted]
        lacking = [h for h in wanted if h not in japanese]
        problems.append(f"{what}: the Japanese headings are {japanese}, the English ones ask for "
                        f"{wanted}" + (f"; not in English: {extra}" if extra else "") +
                        (f"; missing: {lacking}" if lacking else ""))
    return problems


# --- Options and exit statuses -----------------------------------------------

def exit_statuses(help_text_):
    m = re.search(r"(?:Exit status|終了ステータス): *(.*?)(?:\n\n|[(（]|$)", help_text_, re.S)
    if not m:
        return {}
    return {n: meaning.strip() for n, meaning in
            re.findall(r"(\d+) ([^,、\n]+)", m.group(1).replace("\n", " "))}


def section_of(text, heading):
    """The Markdown text under HEADING, to the next heading of its level or above."""
    m = re.search(rf"^(#+) {re.escape(heading)}\n", text, re.M)
    if not m:
        return None
    return re.split(rf"^#{{1,{len(m.group(1))}}} ", text[m.end():], flags=re.M)[0]


OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def status_problems(name, text, statuses):
    problems = []
    told = set(re.findall(r"(?<![\w.])(\d+) (?=\D)", join_lines(text)))
    for n, meaning in statuses.items():
        if not re.search(rf"(?<![\w.]){n} +{re.escape(meaning)}", join_lines(text), re.I):
            problems.append(f"{name}: exit status {n} is not told as \"{n} {meaning}\"")
    extra = sorted(told - set(statuses))
    if extra:
        problems.append(f"{name}: exit statuses {extra} that --help does not give")
    return problems


def guide_option_problems(name, table, help_options):
    problems = []
    rows = [line for line in table.splitlines() if line.startswith("| `")]
    named = {o for row in rows for o in OPTION.findall(row.split("|")[1])}
    for option in help_options:
        with_argument = f"{option.long} {option.argument}".strip()
        for form in filter(None, (option.short, with_argument)):
            if not re.search(rf"`{re.escape(form)}[ `]", table):
                problems.append(f"{name}: the options table lacks `{form}` (--help:"
                                f" {', '.join(filter(None, (option.short, with_argument)))})")
    extra = sorted(named - {n for o in help_options for n in (o.short, o.long) if n})
    if extra:
        problems.append(f"{name}: the options table names {extra}, which --help does not")
    return problems


# --- Links --------------------------------------------------------------------

def slug(heading):
    text = re.sub(r"`", "", heading).strip().lower()
    kept = "".join(c for c in text if c in " -_" or unicodedata.category(c)[0] in "LNM")
    return kept.replace(" ", "-")


def anchors(path):
    seen, out = {}, set()
    for _, heading in markdown_headings(read(path)):
        s = slug(heading)
        n = seen.get(s, 0)
        seen[s] = n + 1
        out.add(s if n == 0 else f"{s}-{n}")
    return out


def link_problems(source):
    problems = []
    for doc in MARKDOWN:
        path = os.path.join(source, doc)
        text = markdown_prose_keep_headings(read(path))
        text = re.sub(r"`[^`\n]*`", "", text)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            where = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
            if not os.path.exists(where):
                problems.append(f"{doc}: the link ({target}) leads to no file")
            elif anchor and where.endswith(".md") and anchor not in anchors(where):
                problems.append(f"{doc}: the link ({target}) names no heading of"
                                f" {os.path.relpath(where, source)}")
    return problems


# --- The whole --------------------------------------------------------------

def txt_halves(text):
    """README.txt's Japanese half and its English half, split at the English
    half's first heading."""
    m = re.search(r"^=+\nAbout ZAV\n", text, re.M)
    return (text[:m.start()], text[m.start():]) if m else (text, "")


def txt_section(half, heading):
    m = re.search(rf"^{re.escape(heading)}\n[-=]+\n(.*?)(?=^.+\n[-=]{{3,}}\n|\Z)", half,
                  re.M | re.S)
    return m.group(1) if m else ""


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    source, zav_cli = sys.argv[1], sys.argv[2]
    zav = sys.argv[3] if len(sys.argv) == 4 else None
    problems = []

    en_text = read(os.path.join(source, "README.en.md"))
    ja_text = read(os.path.join(source, "README.ja.md"))
    txt = read(os.path.join(source, "dist/windows/README.txt"))
    txt_ja, txt_en = txt_halves(txt)

    # Sections.
    en_h, ja_h = markdown_headings(en_text), markdown_headings(ja_text)
    problems += heading_problems("README.en.md / README.ja.md", [h for _, h in en_h],
                                 [h for _, h in ja_h], GUIDE_HEADINGS)
    levels = [(h, l, jl) for (l, h), (jl, _) in zip(en_h, ja_h) if l != jl]
    problems += [f"README.ja.md: the counterpart of \"{h}\" is a heading of level {jl}, not {l}"
                 for h, l, jl in levels]
    pages = [(os.path.join(source, "dist/man", p), os.path.join(source, "dist/man/ja", p))
             for p in ("zav.1", "zav-cli.1")]
    for en_page, ja_page in pages:
        problems += heading_problems(f"{os.path.relpath(en_page, source)} / "
                                     f"{os.path.relpath(ja_page, source)}",
                                     man_sections(en_page), man_sections(ja_page), MAN_SECTIONS)
    txt_en_h = [h for h, u in txt_headings(txt_en)]
    txt_ja_h = [h for h, u in txt_headings(txt_ja)]
    problems += heading_problems("dist/windows/README.txt", txt_en_h, txt_ja_h,
                                 README_TXT_HEADINGS)

    # Options and exit statuses.
    help_en = help_text(zav_cli, "C.UTF-8")
    help_ja = help_text(zav_cli, "ja_JP.UTF-8")
    if "オプション:" not in help_ja:
        problems.append(f"{zav_cli} --help under ja_JP.UTF-8 is not Japanese (is the locale"
                        f" there, ZAV_LOCALEDIR set?)")
    help_options = options(help_en)
    statuses_en, statuses_ja = exit_statuses(help_en), exit_statuses(help_ja)
    if not help_options or not statuses_en or not statuses_ja:
        problems.append(f"{zav_cli} --help gives no options or no exit statuses")
    for name, text, options_heading, status_heading, statuses in (
            ("README.en.md", en_text, "Options", "Exit status", statuses_en),
            ("README.ja.md", ja_text, "オプション", "終了ステータス", statuses_ja)):
        table = section_of(text, options_heading)
        status = section_of(text, status_heading)
        if table is None or status is None:
            problems.append(f"{name}: no section \"{options_heading}\" or \"{status_heading}\"")
            continue
        problems += guide_option_problems(name, table, help_options)
        problems += status_problems(f"{name} ({status_heading})", status, statuses)
    for name, half, heading, label, statuses in (
            ("README.txt (Japanese)", txt_ja, "zav-cli.exe（コマンドライン版）", "終了ステータス",
             statuses_ja),
            ("README.txt (English)", txt_en, "zav-cli.exe", "Exit status", statuses_en)):
        body = txt_section(half, heading)
        line = re.search(rf"{label}: *(.*?)(?=\n- |\n\n|\Z)", body, re.S)
        if not line:
            problems.append(f"{name}: no \"{label}:\" in the section \"{heading}\"")
        else:
            problems += status_problems(name, line.group(1), statuses)
        prose = re.sub(r"\d?> ?\S+|\$env:\S+", "", body)
        known = {n for o in help_options for n in (o.short, o.long) if n}
        extra = sorted(set(OPTION.findall(prose)) - known)
        if extra:
            problems.append(f"{name}: names options {extra}, which {zav_cli} --help does not")
    if zav:
        for option in options(help_text(zav, "C.UTF-8")):
            for name, text in (("README.en.md", en_text), ("README.ja.md", ja_text)):
                if f"`zav {option.long}`" not in text:
                    problems.append(f"{name}: does not say what `zav {option.long}` does")

    # Quoted texts.
    known = program_texts(source)
    used = {}
    documents = [("README.en.md", markdown_prose(en_text)),
                 ("README.ja.md", markdown_prose(ja_text)),
                 ("README.txt (Japanese)", plain_prose(txt_ja)),
                 ("README.txt (English)", plain_prose(txt_en))]
    documents += [(os.path.relpath(p, source), man_prose(p)) for pair in pages for p in pair]
    sections = {h for doc in MARKDOWN for _, h in markdown_headings(read(os.path.join(source, doc)))}
    for name, prose in documents:
        found, used[name] = quote_problems(name, prose, known, sections)
        problems += found
    pairs = [("README.en.md", "README.ja.md"), ("README.txt (English)", "README.txt (Japanese)")]
    pairs += [tuple(os.path.relpath(p, source) for p in pair) for pair in pages]
    for pair in pairs:
        problems += same_quotes(pair, used)

    problems += link_problems(source)

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"the same sections in {len(pairs)} pairs of documents, options"
          f" {sorted(o.long for o in help_options)} and exit statuses {sorted(statuses_en)},"
          f" {sum(len(u) for u in used.values())} quoted texts, and the links of"
          f" {len(MARKDOWN)} documents")
    return 0


if __name__ == "__main__":
    sys.exit(main())
