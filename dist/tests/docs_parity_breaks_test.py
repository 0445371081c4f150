#!/usr/bin/env python3
"""Breaks a copy of the users' documents in each way docs_parity_test.py is
there to catch (a section, an option, an exit status, a quoted text or a
link missing or wrong) and checks that it fails on each, naming the fault,
and passes on the unbroken copy.

Usage: docs_parity_breaks_test.py SOURCE_DIR ZAV_CLI
(ZAV_LOCALEDIR in the environment names the build's message catalogues.)
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# What the check reads, linked into each copy; a broken file is copied.
READ = ("README.md", "README.en.md", "README.ja.md", "CONTRIBUTING.md", "docs", "dist/man",
        "dist/windows/README.txt", "dist/windows/zav.nsi", "dist/CMakeLists.txt",
        "src/dialogs/dialogs.h", "src/dialogs/sysinfo.h", "src/runs/runs.h",
        "src/app/main_window.h", "src/cli/po/ja.po")

# (file, text, its replacement, what the output must say)
BREAKS = [
    ("README.ja.md", "### 終了ステータス\n", "", "README.en.md / README.ja.md"),
    ("README.en.md", "## Passwords\n", "## Password rules\n",
     "without a Japanese one in the mapping: ['Password rules']"),
    ("dist/man/ja/zav.1", ".SH キーボード\n", ".SH 操作\n",
     "dist/man/zav.1 / dist/man/ja/zav.1"),
    ("dist/man/ja/zav-cli.1", ".SH 出力ファイル\n", "", "dist/man/zav-cli.1 / dist/man/ja/zav-cli.1"),
    ("dist/windows/README.txt", "Passwords\n---------\n", "Passwords\n",
     "dist/windows/README.txt"),
    ("README.en.md", "| `-q`, `--quiet` | shows no progress bar |\n", "",
     "README.en.md: the options table lacks `-q`"),
    ("README.ja.md", "`--password-file F`", "`--password-file FILE`",
     "README.ja.md: the options table lacks `--password-file F`"),
    ("README.en.md", "| `--version` |", "| `--version`, `-V` |",
     "names ['-V'], which --help does not"),
    ("dist/windows/README.txt", "- zav-cli --help lists the options.",
     "- zav-cli --passwd reads the password.",
     "README.txt (English): names options ['--passwd']"),
    ("README.en.md", "; 3 wrong password.", "; 3 bad password.",
     "exit status 3 is not told as \"3 wrong password\""),
    ("dist/windows/README.txt", "、3 パスワードが違う。", "。",
     "README.txt (Japanese): exit status 3"),
    ("README.ja.md", "、3 パスワードが違う。", "、3 パスワードが違う、4 中断。",
     "exit statuses ['4'] that --help does not give"),
    ("README.ja.md", "違っていると「パスワードが不正です。」", "違っていると「パスワードが違います。」",
     "README.ja.md: the quoted text \"パスワードが違います。\" is none of the program's texts"),
    ("dist/windows/README.txt", "「ﾊﾟｽﾜｰﾄﾞと確認入力が一致しません。」",
     "「ﾊﾟｽﾜｰﾄﾞと確認入力が一致しません」", "\"ﾊﾟｽﾜｰﾄﾞと確認入力が一致しません\" is none"),
    ("dist/man/zav.1", "\\(lqパスワードが不正です。\\(rq", "a message",
     "dist/man/ja/zav.1 quotes texts that dist/man/zav.1 does not: \"パスワードが不正です。\""),
    ("README.en.md", "docs/screenshots/main.png", "docs/screenshots/mian.png",
     "README.en.md: the link (docs/screenshots/mian.png) leads to no file"),
    ("README.md", "README.en.md#security-note", "README.en.md#security",
     "README.md: the link (README.en.md#security) names no heading of README.en.md"),
]


def copy_of(source, scratch, broken):
    """The documents and texts in SCRATCH, links to SOURCE but for a copy of
    the broken file (and of the folder it is in), broken."""
    file, text, replacement = broken
    for path in READ:
        origin, target = os.path.join(source, path), os.path.join(scratch, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if file and (file == path or file.startswith(path + "/")):
            if os.path.isdir(origin):
                shutil.copytree(origin, target, symlinks=True)
            else:
                shutil.copyfile(origin, target)
        else:
            os.symlink(origin, target)
    if file:
        path = os.path.join(scratch, file)
        with open(path, encoding="utf-8") as f:
            content = f.read()
        if text not in content:
            raise SystemExit(f"{file} no longer holds {text!r}: renew this case")
        with open(path, "w", encoding="utf-8") as f:
            f.write(content.replace(text, replacement, 1))


def run(scratch, zav_cli):
    result = subprocess.run([sys.executable, os.path.join(HERE, "docs_parity_test.py"), scratch,
                             zav_cli], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    source, zav_cli = os.path.abspath(sys.argv[1]), sys.argv[2]
    failed = False
    for broken in [(None, "", "", None)] + BREAKS:
        with tempfile.TemporaryDirectory() as scratch:
            copy_of(source, scratch, broken[:3])
            status, output = run(scratch, zav_cli)
        if broken[0] is None:
            if status != 0:
                print(f"the unbroken copy fails:\n{output}")
                failed = True
            continue
        what = f"{broken[0]}: {broken[1].strip()!r} -> {broken[2].strip()!r}"
        if status == 0:
            print(f"{what}: passes")
            failed = True
        elif broken[3] not in output:
            print(f"{what}: fails without saying \"{broken[3]}\":\n{output}")
            failed = True
        else:
            print(f"{what}: fails, saying \"{broken[3]}\"")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
