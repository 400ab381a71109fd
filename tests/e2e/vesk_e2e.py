"""Running the real vesk binary in a temporary working directory, for the end-to-end tests."""

import glob
import os
import shutil
import subprocess
import tempfile
import time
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


def built_with_address_sanitizer():
    """True for a vesk built with AddressSanitizer, whose shadow memory needs more address space
    than a limit of a few gigabytes leaves."""
    with open(VESK, "rb") as binary:
        return b"__asan_init" in binary.read()


def wait_until(condition, timeout=10, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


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

    def run_vesk(self, *arguments, env=None, timeout=20, input=None):
        return self.run_program(VESK, *arguments, env=env, timeout=timeout, input=input)

    def run_program(self, program, *arguments, env=None, timeout=20, input=None):
        return subprocess.run([program, *arguments], cwd=self.dir, env=env, capture_output=True,
                              timeout=timeout, input=input)

    def run_with_private_mounts(self, script, *arguments):
        """Runs the shell `script` in the work directory, in a mount namespace of its own, so
        that what it mounts goes away with it. Skips the test where that cannot be done, and
        where the script exits with 99: it could not mount what it needs."""
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare to mount in a private mount namespace")
        command = ["unshare", "--mount", "--propagation", "private", "sh", "-c"]
        probe = subprocess.run(command + ["true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no private mount namespace here: " + probe.stderr.decode())
        done = subprocess.run(command + [script, "sh", *arguments], cwd=self.dir,
                              env=environment_without_display(), capture_output=True, timeout=60)
        if done.returncode == 99:
            self.skipTest("cannot mount here: " + done.stderr.decode())
        return done

    def assert_full_temporary_disk_fails(self, directory, size, command):
        """Runs the shell `command` ("$1" is vesk) with a tmpfs of `size` on the new
        `directory`: the run must end with status 1 and the reason on the directory, leave
        nothing in it and leave out.acl as it was."""
        os.mkdir(self.path(directory))
        done = self.run_with_private_mounts("""
            mount -t tmpfs -o size=%s tmpfs %s || exit 99
            %s 2>stderr.txt
            echo $? >status.txt
            ls -A %s >left.txt
            """ % (size, directory, command, directory), VESK)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("status.txt"), b"1\n")
        self.assertEqual(self.read("stderr.txt"),
                         b"vesk: %s: No space left on device\n" % directory.encode())
        self.assertEqual(self.read("left.txt"), b"")
        self.assertEqual(self.read("out.acl"), b"old\n")

    def run_logs(self):
        return sorted(glob.glob(self.path("logs/*.log")))

    def run_log_text(self):
        logs = self.run_logs()
        self.assertEqual(len(logs), 1, logs)
        with open(logs[0], "rb") as f:
            return f.read()

    def assert_destination(self, name, kept_lines):
        self.assert_destination_content(self.read(name), kept_lines)

    def assert_destination_content(self, content, kept_lines):
        lines = content.split(b"\n")
        self.assertEqual(lines[-1], b"", "every line ends with a line feed")
        self.assertTrue(lines[0].startswith(BANNER_1_START), lines[0])
        self.assertTrue(lines[1].startswith(BANNER_2_START), lines[1])
        self.assertEqual(lines[2:-1], kept_lines)
