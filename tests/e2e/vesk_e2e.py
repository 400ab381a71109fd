"""Running the real vesk binary in a temporary working directory, for the end-to-end tests."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

VESK = os.environ.get("VESK_BINARY", "")

# A run's destination starts with these; the addresses between the brackets come from the build.
BANNER_1_START = b"##        File created by Vesk v.1.0.2 by TYV group ["
BANNER_2_START = b'## Specialy for Tamen "vorlok" Kestrowalde from zoRKIan ['


def environment_without_display(**extra):
    """The process environment with no display named and no Qt platform chosen."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(extra)
    return env


class WorkDirTestCase(unittest.TestCase):
    """Each test runs in a fresh directory that has logs/ unless it removes it."""

    def setUp(self):
        self.assertTrue(VESK and os.access(VESK, os.X_OK), "set VESK_BINARY to build/vesk")
        self.dir = tempfile.mkdtemp(prefix="vesk-e2e-")
        os.mkdir(self.path("logs"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, content):
        with open(self.path(name), "wb") as f:
            f.write(content)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_vesk(self, *arguments, env=None, timeout=20):
        return self.run_program(VESK, *arguments, env=env, timeout=timeout)

    def run_program(self, program, *arguments, env=None, timeout=20):
        return subprocess.run([program, *arguments], cwd=self.dir, env=env, capture_output=True,
                              timeout=timeout)

    def run_logs(self):
        return sorted(glob.glob(self.path("logs/*.log")))

    def run_log_text(self):
        logs = self.run_logs()
        self.assertEqual(len(logs), 1, logs)
        with open(logs[0], "rb") as f:
            return f.read()

    def assert_destination(self, name, kept_lines):
        lines = self.read(name).split(b"\n")
        self.assertEqual(lines[-1], b"", "every line ends with a line feed")
        self.assertTrue(lines[0].startswith(BANNER_1_START), lines[0])
        self.assertTrue(lines[1].startswith(BANNER_2_START), lines[1])
        self.assertEqual(lines[2:-1], kept_lines)
