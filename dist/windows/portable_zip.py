#!/usr/bin/env python3
"""Gives a staged folder the release's time and writes the portable zip of
it, the same bytes wherever and whenever it runs: the members in the order
of their names, each with the release's time (UTC) and fixed permissions,
and none of the builder's owner, umask or other times. The installer is
packed from the same folder afterwards, and keeps these times for the files
it installs.

Usage: portable_zip.py EPOCH FOLDER TOP ZIP
(FOLDER/TOP is packed as TOP/ in ZIP; EPOCH is in seconds since 1970.)
"""
import os
import sys
import time
import zipfile

# A zip's times are MS-DOS times, which begin in 1980.
DOS_EPOCH = 315532800
UNIX = 3


def settle(root, epoch):
    """Every file and folder under root, root too, gets the time epoch."""
    for folder, _, files in os.walk(root):
        for name in files:
            os.utime(os.path.join(folder, name), (epoch, epoch))
        os.utime(folder, (epoch, epoch))


def members(folder, top):
    """(name in the zip, path on disk) of folder/top and all under it, as
    top/...: a folder (its name ending in "/") before what it holds, each
    level in the order of the names."""
    root = os.path.join(folder, top)
    for here, folders, files in os.walk(root):
        folders.sort()
        inside = os.path.relpath(here, folder).replace(os.sep, "/")
        yield inside + "/", here
        for name in sorted(files):
            yield f"{inside}/{name}", os.path.join(here, name)


def write_zip(output, folder, top, epoch):
    stamp = time.gmtime(max(epoch, DOS_EPOCH))[:6]
    with zipfile.ZipFile(output, "w") as archive:
        for name, path in members(folder, top):
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = UNIX
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10  # and MS-DOS's folder bit
                archive.writestr(info, b"")
            else:
                mode = 0o100755 if name.endswith(".exe") else 0o100644
                info.external_attr = mode << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as data:
                    archive.writestr(info, data.read(), compresslevel=9)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    epoch, folder, top, output = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    settle(os.path.join(folder, top), epoch)
    write_zip(output, folder, top, epoch)


if __name__ == "__main__":
    main()
