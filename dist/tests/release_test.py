#!/usr/bin/env python3
"""What makes a release's packages the same bytes wherever they are built:
the one time their files carry (cmake/release.cmake), from the builder's
SOURCE_DATE_EPOCH, the last commit or the changelog; SHA256SUMS as
sha256sum -c reads it; and the portable zip (dist/windows/portable_zip.py),
whose bytes neither the files' times and permissions nor the builder's
umask and time zone reach.

Usage: release_test.py CMAKE SOURCE_DIR
"""
import email.utils
import os
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "testing"))
from zav_testing import FolderTest  # noqa: E402

CMAKE, SOURCE = sys.argv[1], os.path.abspath(sys.argv[2])
RELEASE = os.path.join(SOURCE, "cmake", "release.cmake")
PORTABLE_ZIP = os.path.join(SOURCE, "dist", "windows", "portable_zip.py")


def changelog(*dates):
    """A changelog with one entry a date, the newest first."""
    return "".join(f"zav (1.{i}) unstable; urgency=medium\n\n  * A change.\n\n"
                   f" -- The ZAV developers <zav@users.noreply.invalid>  {date}\n\n"
                   for i, date in enumerate(dates))


def seconds(date):
    return int(email.utils.parsedate_to_datetime(date).timestamp())


class Scratch(FolderTest):
    def put(self, name, text, mode=0o644, mtime=None):
        """A text file, its folders made, with this mode and time."""
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, mode)
        if mtime is not None:
            os.utime(path, (mtime, mtime))
        return path

    def cmake(self, script, env=None):
        """Runs a script that includes cmake/release.cmake."""
        driver = self.put("driver.cmake", f"include([==[{RELEASE}]==])\n{script}")
        environment = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        environment.update(env or {})
        return subprocess.run([CMAKE, "-P", driver], env=environment, capture_output=True, text=True)


class SourceDateEpochTest(Scratch):
    def git(self, folder, *args, date=None):
        env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=self.dir)
        if date:
            env.update(GIT_AUTHOR_DATE=date, GIT_COMMITTER_DATE=date)
        subprocess.run(["git", "-C", folder, "-c", "user.name=t", "-c", "user.email=t@t.invalid", *args],
                       env=env, check=True, capture_output=True)

    def epoch(self, folder, env=None):
        result = self.cmake(f'zav_source_date_epoch(epoch [==[{folder}]==])\nmessage("epoch=${{epoch}}")\n',
                            env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return int(result.stderr.split("epoch=")[1].split()[0]), result.stderr

    def test_sources_without_git_take_the_newest_changelog_date(self):
        cases = [
            ("Sun, 20 Dec 2026 00:00:00 +0000",),
            ("Thu, 29 Feb 2024 23:59:59 +0900",),  # a leap day, east of Greenwich
            ("Mon, 1 Jan 2001 12:00:00 -0130",),  # west, and a day of one digit
            ("Tue, 01 Mar 2100 00:00:01 +0000",),  # 2100 is no leap year
            ("Sat, 05 Jan 2030 08:09:07 +0000", "Sun, 20 Dec 2026 00:00:00 +0000"),
        ]
        for dates in cases:
            with self.subTest(dates=dates):
                self.put("src/dist/debian/changelog.in", changelog(*dates))
                self.assertEqual(self.epoch(self.path("src"))[0], seconds(dates[0]))

    def test_the_last_commit_of_a_checkout_comes_before_the_changelog(self):
        self.put("src/dist/debian/changelog.in", changelog("Sun, 20 Dec 2026 00:00:00 +0000"))
        src = self.path("src")
        self.git(src, "init", "-q")
        self.git(src, "add", ".")
        self.git(src, "commit", "-q", "-m", "first", date="2001-02-03T04:05:06Z")
        self.put("src/later.txt", "uncommitted\n")
        self.assertEqual(self.epoch(src)[0], 981173106)

    def test_sources_unpacked_inside_another_checkout_take_their_own_date(self):
        self.git(self.dir, "init", "-q")
        self.git(self.dir, "commit", "-q", "--allow-empty", "-m", "outer", date="2001-02-03T04:05:06Z")
        self.put("outer/src/dist/debian/changelog.in", changelog("Sun, 20 Dec 2026 00:00:00 +0000"))
        self.assertEqual(self.epoch(self.path("outer", "src"))[0], 1797724800)

    def test_the_builders_source_date_epoch_comes_first(self):
        self.put("src/dist/debian/changelog.in", changelog("Sun, 20 Dec 2026 00:00:00 +0000"))
        self.assertEqual(self.epoch(self.path("src"), {"SOURCE_DATE_EPOCH": "1234567890"})[0], 1234567890)

    def test_a_checkout_whose_commit_git_cannot_read_warns(self):
        self.put("src/dist/debian/changelog.in", changelog("Sun, 20 Dec 2026 00:00:00 +0000"))
        os.makedirs(self.path("src", ".git"))  # no repository in it
        epoch, output = self.epoch(self.path("src"))
        self.assertEqual(epoch, 1797724800)
        self.assertIn("The time of the last commit is not known", " ".join(output.split()))

    def test_what_gives_no_time_fails(self):
        cases = [
            ({"SOURCE_DATE_EPOCH": "yesterday"}, changelog("Sun, 20 Dec 2026 00:00:00 +0000"),
             "SOURCE_DATE_EPOCH is not a count of seconds"),
            ({}, "zav (1.0) unstable; urgency=medium\n\n  * Undated.\n", "has no dated entry"),
            ({}, changelog("Sun, 20 Dex 2026 00:00:00 +0000"), "has no dated entry"),
        ]
        for env, text, message in cases:
            with self.subTest(message=message, text=text):
                self.put("src/dist/debian/changelog.in", text)
                result = self.cmake(f'zav_source_date_epoch(epoch [==[{self.path("src")}]==])\n', env)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, " ".join(result.stderr.split()))


class Sha256SumsTest(Scratch):
    def test_sha256sum_checks_the_files_listed_by_name(self):
        files = [self.put("out/zav-1.0-windows-x64.zip", "zip\n"), self.put("out/zav-1.0-setup.exe", "exe\n")]
        sums = self.path("out", "SHA256SUMS")
        result = self.cmake(f'zav_write_sha256sums([==[{sums}]==] [==[{files[0]}]==] [==[{files[1]}]==])\n')
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(sums, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual([line.split("  ")[1] for line in lines], ["zav-1.0-setup.exe", "zav-1.0-windows-x64.zip"])
        check = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=self.path("out"),
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.put("out/zav-1.0-setup.exe", "changed\n")
        check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.path("out"), capture_output=True)
        self.assertNotEqual(check.returncode, 0)


class PortableZipTest(Scratch):
    EPOCH = 1797724800  # 2026-12-20 00:00:00 UTC

    def stage(self, folder, mode, mtime):
        for name in ("zav.exe", "README.txt", "locale/ja/LC_MESSAGES/zav-cli.mo"):
            self.put(f"{folder}/zav-1.0/{name}", f"{name}\n" * 100, mode, mtime)

    def zip(self, folder, output, epoch, umask, tz):
        env = dict(os.environ, TZ=tz)
        command = ["sh", "-c", f'umask {umask} && exec "$@"', "sh",
                   sys.executable, PORTABLE_ZIP, str(epoch), self.path(folder), "zav-1.0", self.path(output)]
        subprocess.run(command, env=env, check=True)
        with open(self.path(output), "rb") as f:
            return f.read()

    def test_the_same_files_give_the_same_zip_whoever_writes_it(self):
        self.stage("a", 0o600, 1000000000)
        self.stage("b/a longer path", 0o755, 1600000000)
        first = self.zip("a", "first.zip", self.EPOCH, "022", "UTC0")
        second = self.zip("b/a longer path", "second.zip", self.EPOCH, "077", "<+1345>-13:45")
        self.assertSameBytes(first, second)
        with zipfile.ZipFile(self.path("first.zip")) as z:
            entries = [(i.filename, i.date_time, i.external_attr >> 16) for i in z.infolist()]
        day = (2026, 12, 20, 0, 0, 0)
        self.assertEqual(entries, [
            ("zav-1.0/", day, 0o40755),
            ("zav-1.0/README.txt", day, 0o100644),
            ("zav-1.0/zav.exe", day, 0o100755),
            ("zav-1.0/locale/", day, 0o40755),
            ("zav-1.0/locale/ja/", day, 0o40755),
            ("zav-1.0/locale/ja/LC_MESSAGES/", day, 0o40755),
            ("zav-1.0/locale/ja/LC_MESSAGES/zav-cli.mo", day, 0o100644),
        ])
        # The installer, packed from the same folder, keeps these times.
        for here, _, files in os.walk(self.path("a", "zav-1.0")):
            for path in [here] + [os.path.join(here, name) for name in files]:
                self.assertEqual(os.stat(path).st_mtime, self.EPOCH, path)

    def test_a_time_before_1980_is_the_first_that_a_zip_holds(self):
        self.stage("a", 0o644, 0)
        self.zip("a", "old.zip", 86400, "022", "UTC0")
        with zipfile.ZipFile(self.path("old.zip")) as z:
            self.assertEqual({i.date_time for i in z.infolist()}, {(1980, 1, 1, 0, 0, 0)})
        self.assertEqual(os.stat(self.path("a", "zav-1.0", "zav.exe")).st_mtime, 86400)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
