"""The golden protected files of tests/data, for the scripts that exchange
files between builds."""
import os


def load_golden(folder):
    """(name, password, new) of each golden file, from golden.tsv in folder:
    NAME.txt protected with PASSWORD is NAME.txt.zav; `new` says whether
    zav-cli protects with that password."""
    rows = []
    with open(os.path.join(folder, "golden.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, password, new = line.rstrip("\n").split("\t")
                rows.append((name, password, new == "yes"))
    return rows
