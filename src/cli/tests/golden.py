"""The golden protected files of tests/data, as tests/data/golden.tsv lists
them, for the Python tests and tools/zavref.py."""
import os


def load_golden(folder):
    """(name, password, protects, same) of each golden file: NAME.txt
    protected with PASSWORD is NAME.txt.zav; `protects` lists the code pages
    whose protecting rule makes exactly those bytes (932 on Linux), and
    `same` is another password that opens it, or None."""
    rows = []
    with open(os.path.join(folder, "golden.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, password, protects, same = line.rstrip("\n").split("\t")
                pages = [] if protects == "-" else [int(page) for page in protects.split()]
                rows.append((name, password, pages, None if same == "-" else same))
    return rows


def read(folder, name):
    """A file of the data folder, byte for byte."""
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()
