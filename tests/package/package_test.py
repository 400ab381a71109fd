"""The Debian packages vesk and vesk-gui: made with cpack from the build, checked for what they
hold, run from an extracted tree, checked by lintian, and, where VESK_TEST_DPKG_INSTALL=1 says
that the machine may be changed (CI's throwaway machines), installed with dpkg and removed."""

import glob
import os
import shlex
import shutil
import struct
import subprocess
import tempfile
import unittest

from vesk_e2e import BANNER_1_START, environment_without_display

CPACK = os.environ.get("VESK_CPACK", "cpack")
CPACK_CONFIG = os.environ.get("VESK_CPACK_CONFIG", "")
VERSION = os.environ.get("VESK_VERSION", "")
# Set when the build has the window module, which then belongs in vesk-gui.
GUI_MODULE = os.environ.get("VESK_GUI_MODULE", "")
MAY_INSTALL = os.environ.get("VESK_TEST_DPKG_INSTALL") == "1"
ARCHITECTURE = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                              text=True).stdout.strip()

VESK_FILES = {
    "usr/bin/vesk": 0o755,
    "usr/share/man/man1/vesk.1.gz": 0o644,
    "usr/share/bash-completion/completions/vesk": 0o644,
    "usr/share/doc/vesk/README.md": 0o644,
    "usr/share/doc/vesk/banned.acl": 0o644,
    "usr/share/doc/vesk/vesk.ini": 0o644,
    "usr/share/doc/vesk/copyright": 0o644,
    "usr/share/doc/vesk/changelog.gz": 0o644,
}
GUI_FILES = {
    "usr/share/applications/vesk.desktop": 0o644,
    "usr/share/icons/hicolor/16x16/apps/vesk.png": 0o644,
    "usr/share/icons/hicolor/32x32/apps/vesk.png": 0o644,
    "usr/share/icons/hicolor/48x48/apps/vesk.png": 0o644,
    "usr/share/doc/vesk-gui/copyright": 0o644,
    "usr/share/doc/vesk-gui/changelog.gz": 0o644,
}
if GUI_MODULE:
    GUI_FILES["usr/lib/vesk/libvesk-gui.so"] = 0o644


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **options)


def require_tool(test, name):
    """Skips `test` when the tool is missing, except where the tests may install packages: CI
    has run the setup, which installs every tool that these tests use."""
    if shutil.which(name) is None:
        if MAY_INSTALL:
            test.fail(name + " is missing; scripts/setup installs it")
        test.skipTest(name + " is not installed (scripts/setup installs it)")


def package_contents(deb):
    """{path: mode} of the package's regular files, and the owners of all its entries."""
    listing = run("dpkg-deb", "--contents", deb)
    files, owners = {}, set()
    for line in listing.stdout.splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        owners.add(owner)
        if mode.startswith("-"):
            bits = 0
            for i, flag in enumerate(mode[1:]):
                if flag != "-":
                    bits |= 1 << (8 - i)
            files[path.removeprefix("./")] = bits
    return files, owners


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="vesk-package-")
        made = run(CPACK, "--config", CPACK_CONFIG, "-B", cls.scratch)
        if made.returncode != 0:
            shutil.rmtree(cls.scratch)
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        cls.vesk_deb = os.path.join(cls.scratch, "vesk_%s_%s.deb" % (VERSION, ARCHITECTURE))
        cls.gui_deb = os.path.join(cls.scratch, "vesk-gui_%s_%s.deb" % (VERSION, ARCHITECTURE))
        found = sorted(glob.glob(os.path.join(cls.scratch, "*.deb")))
        if found != sorted([cls.vesk_deb, cls.gui_deb]):
            shutil.rmtree(cls.scratch)
            raise AssertionError("cpack made %s" % found)
        cls.root = os.path.join(cls.scratch, "root")
        for deb in (cls.vesk_deb, cls.gui_deb):
            run("dpkg-deb", "-x", deb, cls.root).check_returncode()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def control(self, deb, field):
        return run("dpkg-deb", "--field", deb, field).stdout.strip()

    def workdir(self):
        work = tempfile.mkdtemp(prefix="work-", dir=self.scratch)
        os.mkdir(os.path.join(work, "logs"))
        return work

    def batch_run(self, vesk, examples, env):
        """A run of `vesk` on the example list and filter file in `examples`, in a new working
        directory, which it gives back with the finished process."""
        work = self.workdir()
        return work, run(vesk, "S:" + os.path.join(examples, "banned.acl"), "D:clean.acl",
                         "F:" + os.path.join(examples, "vesk.ini"), cwd=work, env=env)

    def assert_batch_run_works(self, vesk, examples, env=None, quiet=True):
        """A run of `vesk`, headless unless `env` says otherwise, that writes the destination
        and the log, and nothing else when `quiet`."""
        work, done = self.batch_run(vesk, examples, env or environment_without_display())
        self.assertEqual(done.returncode, 0, done.stderr)
        if quiet:
            self.assertEqual((done.stdout, done.stderr), ("", ""))
        with open(os.path.join(work, "clean.acl"), "rb") as f:
            self.assertTrue(f.read().startswith(BANNER_1_START))
        (log,) = glob.glob(os.path.join(work, "logs", "*.log"))
        with open(log, "rb") as f:
            self.assertTrue(f.read().endswith(b" Finish parsing proccess: OK\n"))

    def test_packages_hold_their_files_with_sound_modes(self):
        for deb, expected in ((self.vesk_deb, VESK_FILES), (self.gui_deb, GUI_FILES)):
            with self.subTest(package=os.path.basename(deb)):
                files, owners = package_contents(deb)
                self.assertEqual(files, expected)
                self.assertEqual(owners, {"root/root"})

    def test_control_fields(self):
        self.assertEqual(self.control(self.vesk_deb, "Package"), "vesk")
        self.assertEqual(self.control(self.gui_deb, "Package"), "vesk-gui")
        for deb in (self.vesk_deb, self.gui_deb):
            self.assertEqual(self.control(deb, "Version"), VERSION)
        gui_depends = self.control(self.gui_deb, "Depends")
        self.assertIn("vesk (= %s)" % VERSION, gui_depends)
        vesk_depends = self.control(self.vesk_deb, "Depends")
        self.assertIn("libc6", vesk_depends)
        if GUI_MODULE:
            # Batch runs need no window system: Qt comes with vesk-gui only.
            self.assertNotIn("libqt6", vesk_depends)
            self.assertIn("libqt6widgets6", gui_depends)

    def test_extracted_program_runs(self):
        vesk = os.path.join(self.root, "usr/bin/vesk")
        version = run(vesk, "--version", env=environment_without_display())
        self.assertEqual(version.returncode, 0)
        self.assertEqual(version.stdout.splitlines()[0], "vesk " + VERSION)
        self.assert_batch_run_works(vesk, os.path.join(self.root, "usr/share/doc/vesk"))

    @unittest.skipUnless(GUI_MODULE, "the build has no window module")
    def test_extracted_program_finds_its_window_module_or_says_it_is_missing(self):
        vesk = os.path.join(self.root, "usr/bin/vesk")
        examples = os.path.join(self.root, "usr/share/doc/vesk")
        # A run with a Qt platform named shows the dialog, from the module in ../lib/vesk/.
        offscreen = environment_without_display(QT_QPA_PLATFORM="offscreen")
        self.assert_batch_run_works(vesk, examples, offscreen, quiet=False)
        # Without vesk-gui the same run goes on headless, and the dialog says what it needs.
        alone = os.path.join(self.scratch, "vesk-alone")
        run("dpkg-deb", "-x", self.vesk_deb, alone).check_returncode()
        self.assert_batch_run_works(os.path.join(alone, "usr/bin/vesk"), examples, offscreen)
        done = run(os.path.join(alone, "usr/bin/vesk"), cwd=self.workdir(), env=offscreen)
        self.assertEqual(done.returncode, 2)
        self.assertIn("the dialog needs the window module", done.stderr)

    def test_extracted_manual_page_and_desktop_entry(self):
        require_tool(self, "man")
        manual = os.path.join(self.root, "usr/share/man/man1/vesk.1.gz")
        found = run("man", "-w", "vesk", env=dict(os.environ, MANPATH=os.path.join(
            self.root, "usr/share/man")))
        self.assertEqual(found.stdout.strip(), manual)
        shown = run("man", "-l", manual, env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("S:D:x", shown.stdout)
        require_tool(self, "desktop-file-validate")
        checked = run("desktop-file-validate",
                      os.path.join(self.root, "usr/share/applications/vesk.desktop"))
        self.assertEqual((checked.returncode, checked.stdout), (0, ""))

    def test_desktop_entry_starts_the_dialog_in_home_without_arguments(self):
        with open(os.path.join(self.root, "usr/share/applications/vesk.desktop")) as f:
            (exec_line,) = [line for line in f.read().splitlines() if line.startswith("Exec=")]
        home = tempfile.mkdtemp(prefix="home-", dir=self.scratch)
        bin_dir = tempfile.mkdtemp(prefix="bin-", dir=self.scratch)
        with open(os.path.join(bin_dir, "vesk"), "w") as f:
            f.write('#!/bin/sh\necho "$(pwd) $#" > "%s/started"\n' % self.scratch)
        os.chmod(os.path.join(bin_dir, "vesk"), 0o755)
        env = dict(os.environ, HOME=home, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        started = run(*shlex.split(exec_line.removeprefix("Exec=")), cwd="/", env=env)
        self.assertEqual(started.returncode, 0, started.stderr)
        with open(os.path.join(self.scratch, "started")) as f:
            self.assertEqual(f.read(), home + " 0\n")

    def test_icons_are_pngs_of_their_size(self):
        for size in (16, 32, 48):
            path = os.path.join(self.root, "usr/share/icons/hicolor/%dx%d/apps/vesk.png" %
                                (size, size))
            with open(path, "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", head[16:24]), (size, size))

    def test_lintian_finds_no_errors(self):
        require_tool(self, "lintian")
        checked = run("lintian", "--tag-display-limit", "0", self.vesk_deb, self.gui_deb)
        errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], checked.stdout)

    @unittest.skipUnless(MAY_INSTALL, "set VESK_TEST_DPKG_INSTALL=1 to install with dpkg")
    def test_installed_with_dpkg(self):
        if os.geteuid() != 0:
            self.skipTest("installing with dpkg needs root")
        for package in ("vesk", "vesk-gui"):
            status = run("dpkg-query", "-W", "-f=${Status}", package).stdout
            if "installed" in status.split():
                self.skipTest(package + " is installed here already; leaving it alone")
        try:
            installed = run("dpkg", "-i", self.vesk_deb, self.gui_deb)
            if installed.returncode != 0:
                fixed = run("apt-get", "-f", "install", "-y", "-qq", "--no-install-recommends",
                            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
                self.assertEqual(fixed.returncode, 0, installed.stderr + fixed.stderr)
            self.assertEqual(shutil.which("vesk"), "/usr/bin/vesk")
            version = run("vesk", "--version")
            self.assertEqual(version.stdout.splitlines()[0], "vesk " + VERSION)
            self.assertEqual(run("man", "-w", "vesk").stdout.strip(),
                             "/usr/share/man/man1/vesk.1.gz")
            validated = run("desktop-file-validate", "/usr/share/applications/vesk.desktop")
            self.assertEqual((validated.returncode, validated.stdout), (0, ""))
            self.assert_batch_run_works("/usr/bin/vesk", "/usr/share/doc/vesk")
        finally:
            removed = run("dpkg", "--purge", "vesk-gui", "vesk")
            self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertFalse(os.path.exists("/usr/bin/vesk"))


if __name__ == "__main__":
    unittest.main()
