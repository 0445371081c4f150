#!/usr/bin/python3
"""The file managers' menu entries that the Debian package installs, read as
their readers read them. Each must offer "protect" for any file but a .zav
file, "restore" for a .zav file in any case of letters, in Japanese and
English, and run the window zav with that one file.

- Caja: caja-actions itself lists each entry (caja-actions-print) and runs it
  on each file (caja-actions-run), which matches the entry's conditions.
- Nautilus: the extension, imported with Debian's python3-gi and the
  Nautilus typelib of python3-nautilus, as nautilus-python loads it; its
  menu item activated.
- Dolphin and Nemo, whose readers are too large to install for a test: the
  files parsed with GLib's key-file reader, which both readers' formats
  share, and their keys checked against what each reader needs; their
  matching worked out from the keys as the readers document it.

The program they run is a stand-in here that writes down its arguments.
Usage: file_manager_test.py ROOT (the package unpacked, its MIME database
built). Debian's own python3, which has gi, runs it.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

from gi.repository import GLib

ROOT = os.path.abspath(sys.argv.pop(1)) if __name__ == "__main__" else ""
SHARE = os.path.join(ROOT, "usr", "share")

TEXTS = {"protect": ("Protect with ZAV", "ZAV で保護"),
         "restore": ("Restore with ZAV", "ZAV で元に戻す")}
# Each file, and the one entry that a file manager offers for it.
FILES = [("report 1.pdf", "protect"), ("Letter.ZAV", "restore"), ("a.Zav", "restore"),
         ("notes.zav.txt", "protect"), ("日本語の名前.zav", "restore"), ("zav", "protect"),
         # A Shift-JIS name from a Windows archive, which is not UTF-8.
         (os.fsdecode("日本語.txt".encode("shift_jis")), "protect")]


def is_utf8(name):
    try:
        name.encode("utf-8")
        return True
    except UnicodeEncodeError:
        return False


def key_file(path):
    keys = GLib.KeyFile()
    keys.load_from_file(path, GLib.KeyFileFlags.KEEP_TRANSLATIONS)
    return keys


def entries(folder, suffix):
    """The package's entries in a reader's folder, by action."""
    found = {}
    for name in sorted(os.listdir(os.path.join(SHARE, folder))):
        if name.startswith("zav-") and name.endswith(suffix):
            found[name[len("zav-"):-len(suffix)]] = os.path.join(SHARE, folder, name)
    return found


class Scratch(unittest.TestCase):
    """A folder with the files of FILES, a folder, and a stand-in zav on the
    PATH that writes down each start's arguments."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zav-file-managers-")
        self.work = os.path.join(self.dir, "work")
        os.makedirs(os.path.join(self.work, "folder.zav"))
        for name, _ in FILES:
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(b"content\n")
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        self.log = os.path.join(self.dir, "starts")
        with open(os.path.join(bin_dir, "zav"), "w") as f:
            f.write("#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done >>'" + self.log +
                    "'\nprintf '\\n' >>'" + self.log + "'\n")
        os.chmod(os.path.join(bin_dir, "zav"), 0o755)
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                        XDG_DATA_DIRS=SHARE, XDG_DATA_HOME=os.path.join(self.dir, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        XDG_CONFIG_DIRS=os.path.join(self.dir, "etc"), HOME=self.dir)
        self.env.pop("LANGUAGE", None)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def starts(self):
        """The argument lists of the stand-in's starts, and forgets them."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, "rb") as f:
            lines = os.fsdecode(f.read()).split("\n")[:-1]
        os.remove(self.log)
        return [line.split("\0")[:-1] for line in lines]

    def path(self, name):
        return os.path.join(self.work, name)


class StaticEntries(unittest.TestCase):
    def each_entry(self, folder, suffix):
        """(action, path, parsed file) of each entry, one for each action."""
        found = entries(folder, suffix)
        self.assertEqual(sorted(found), sorted(TEXTS))
        for action, path in found.items():
            yield action, path, key_file(path)

    def check_texts(self, keys, group, action):
        english, japanese = TEXTS[action]
        self.assertEqual(keys.get_string(group, "Name"), english)
        self.assertEqual(keys.get_locale_string(group, "Name", "ja_JP.UTF-8"), japanese)

    def check_program(self, command, codes):
        program, *arguments = command.split()
        self.assertEqual(program, "zav")
        self.assertTrue(os.access(os.path.join(ROOT, "usr", "bin", program), os.X_OK))
        # One file, as a path: the window takes one file at a time.
        self.assertEqual(arguments, codes)

    def test_dolphin_service_menus(self):
        for action, path, keys in self.each_entry("kio/servicemenus", ".desktop"):
            group = "Desktop Entry"
            self.assertEqual(keys.get_string(group, "Type"), "Service")
            self.assertIn("KonqPopupMenu/Plugin", keys.get_string_list(group, "X-KDE-ServiceTypes"))
            self.assertEqual(keys.get_string_list(group, "X-KDE-Protocols"), ["file"])
            self.assertEqual(keys.get_integer(group, "X-KDE-MaxNumberOfUrls"), 1)
            types = keys.get_string_list(group, "MimeType")
            excluded = ([] if "ExcludeServiceTypes" not in keys.get_keys(group)[0] else
                        keys.get_string_list(group, "ExcludeServiceTypes"))
            # KIO's "any file", or a type that the MIME database knows.
            for mime in types + excluded:
                self.assertTrue(mime == "all/allfiles" or
                                os.path.exists(os.path.join(SHARE, "mime", mime + ".xml")),
                                f"{path}: {mime}")
            actions = keys.get_string_list(group, "Actions")
            self.assertEqual(len(actions), 1, path)
            action_group = "Desktop Action " + actions[0]
            self.check_texts(keys, action_group, action)
            self.check_program(keys.get_string(action_group, "Exec"), ["%f"])
            # KIO offers the entry for a file whose type is listed (all/allfiles:
            # any file) and not excluded.
            for name, wanted in FILES:
                mime = "application/x-zav" if name.lower().endswith(".zav") else "other/type"
                offered = (("all/allfiles" in types or mime in types) and mime not in excluded)
                self.assertEqual(offered, wanted == action, f"{path} for {name}")

    def test_nemo_actions(self):
        for action, path, keys in self.each_entry("nemo/actions", ".nemo_action"):
            group = "Nemo Action"
            self.assertEqual(keys.get_start_group(), group)
            self.check_texts(keys, group, action)
            self.check_program(keys.get_string(group, "Exec"), ["%F"])
            self.assertEqual(keys.get_string(group, "Selection"), "s")
            self.assertEqual(keys.get_string(group, "UriScheme"), "file")
            self.assertEqual(keys.get_string_list(group, "Dependencies"), ["zav"])
            extensions = [e.lower() for e in keys.get_string_list(group, "Extensions")]
            # Nemo cannot leave .zav files out of an entry for any file; the
            # window restores them whichever entry starts it.
            for name, wanted in FILES:
                extension = name.rsplit(".", 1)[1].lower() if "." in name else ""
                offered = "nodirs" in extensions or extension in extensions
                self.assertEqual(offered, wanted == action or extensions == ["nodirs"],
                                 f"{path} for {name}")


class Caja(Scratch):
    def caja(self, *args, language="C.UTF-8"):
        return subprocess.run(args, env=dict(self.env, LC_ALL=language), capture_output=True,
                              text=True, timeout=60)

    def test_listed_in_both_languages(self):
        for action, (english, japanese) in TEXTS.items():
            for language, name in (("C.UTF-8", english), ("ja_JP.UTF-8", japanese)):
                printed = self.caja("caja-actions-print", "-i", "zav-" + action,
                                    language=language)
                self.assertEqual(printed.returncode, 0, printed.stderr)
                names = [line.split("=", 1)[1] for line in printed.stdout.splitlines()
                         if line.startswith("Name") and "=" in line]
                self.assertIn(name, names, printed.stdout)

    def test_each_file_runs_its_entry_alone(self):
        for action in TEXTS:
            for name, wanted in FILES + [("folder.zav", None)]:
                uri = "file://" + urllib.parse.quote(os.fsencode(self.path(name)))
                ran = self.caja("caja-actions-run", "-i", "zav-" + action, "-t", uri)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                # caja-actions offers nothing for a name that is not UTF-8:
                # its %f cannot pass one on.
                offered = wanted == action and is_utf8(name)
                expected = [[self.path(name)]] if offered else []
                self.assertEqual(self.starts(), expected, f"zav-{action} on {name}")
        # Two files at once: neither entry runs.
        both = ["-t", "file://" + urllib.parse.quote(self.path("report 1.pdf")),
                "-t", "file://" + urllib.parse.quote(self.path("notes.zav.txt"))]
        self.caja("caja-actions-run", "-i", "zav-protect", *both)
        self.assertEqual(self.starts(), [])


# Imports the extension as nautilus-python does, asks it for the menu of each
# selection of the paths given, and activates every item it offers.
NAUTILUS_DRIVER = r"""
import importlib.util, json, sys, time
from gi.repository import Gio
spec = importlib.util.spec_from_file_location("zav_extension", sys.argv[1])
extension = importlib.util.module_from_spec(spec)
spec.loader.exec_module(extension)

class FileInfo:
    def __init__(self, spec):
        self.file = Gio.File.new_for_path(spec) if spec.startswith("/") else Gio.File.new_for_uri(spec)
    def get_uri_scheme(self): return self.file.get_uri_scheme()
    def is_directory(self):
        return self.file.query_file_type(Gio.FileQueryInfoFlags.NONE, None) == Gio.FileType.DIRECTORY
    def get_location(self): return self.file
    def get_name(self): return self.file.get_basename()

provider = extension.ZavMenuProvider()
menus = []
for selection in json.loads(sys.argv[2]):
    files = [FileInfo(spec) for spec in selection]
    # Nautilus 43 asks with the files alone, older ones with a window first.
    items = provider.get_file_items(files)
    assert [i.props.label for i in items] == [i.props.label for i in provider.get_file_items(None, files)]
    menus.append([item.props.label for item in items])
    for item in items:
        item.activate()
print(json.dumps(menus))
"""


class Nautilus(Scratch):
    def menus(self, selections, **env):
        extension = os.path.join(SHARE, "nautilus-python", "extensions", "zav.py")
        shown = subprocess.run([sys.executable, "-c", NAUTILUS_DRIVER, extension,
                                json.dumps(selections)],
                               env=dict(self.env, **env), capture_output=True, text=True,
                               timeout=60)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        return json.loads(shown.stdout)

    def test_one_item_for_one_file_in_the_users_language(self):
        for env, language in (({"LANG": "ja_JP.UTF-8"}, 1), ({"LANG": "C.UTF-8"}, 0),
                              ({"LANG": "en_US.UTF-8", "LANGUAGE": "ja:en"}, 1),
                              ({"LANG": "de_DE.UTF-8"}, 0)):
            menus = self.menus([[self.path(name)] for name, _ in FILES], **env)
            self.assertEqual(menus, [[TEXTS[wanted][language]] for _, wanted in FILES], env)
            # The spawned windows start on their own time.
            for _ in range(100):
                if os.path.exists(self.log):
                    with open(self.log, "rb") as f:
                        if f.read().count(b"\n") == len(FILES):
                            break
                GLib.usleep(50000)
            self.assertEqual(sorted(self.starts()), sorted([self.path(n)] for n, _ in FILES))

    def test_nothing_for_a_folder_several_files_or_a_remote_file(self):
        menus = self.menus([[self.path("folder.zav")],
                            [self.path("report 1.pdf"), self.path("Letter.ZAV")],
                            ["trash:///report.pdf"], []],
                           LANG="C.UTF-8")
        self.assertEqual(menus, [[], [], [], []])
        self.assertEqual(self.starts(), [])


if __name__ == "__main__":
    unittest.main()
