"""Runs under a memory cap: the default cap that the limits of the process set, --memory, and
standard input copied to a temporary file. A run in partitions writes what the run in memory
writes, byte for byte, and holds its peak memory under the cap."""

import hashlib
import itertools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from vesk_e2e import VESK, WorkDirTestCase, built_with_address_sanitizer, environment_without_display

MIB = 1 << 20
STAMP = re.compile(rb"^\d\d-\d\d-\d{4} \d\d-\d\d ", re.MULTILINE)
MAKE_LIST = os.path.join(os.path.dirname(VESK), "bench", "vesk_make_list")


def make_list(path, lines):
    """A seeded list of ban-list entries of about 14 bytes a line, with some repeats."""
    if os.access(MAKE_LIST, os.X_OK):
        subprocess.run([MAKE_LIST, "--lines", str(lines), "--output", path], check=True)
        return
    with open(path, "wb") as out:
        for first in range(0, lines, 100_000):
            out.write(b"".join(b"entry %d\n" % ((n // 3) if n % 7 == 0 else n)
                               for n in range(first, min(first + 100_000, lines))))


def own_memory_group():
    """The directory of this process's own cgroup v2 group, where a test may make a child of it
    with a memory limit of its own; else None and the reason why not."""
    with open("/proc/self/cgroup") as table:
        groups = [line.split(":", 2) for line in table.read().splitlines()]
    if any("memory" in controllers.split(",") for _, controllers, _ in groups if controllers):
        return None, ("the memory controller is mounted as cgroup v1 here; a memory limit of the "
                      "test's own needs cgroup v2")
    unified = [path for number, controllers, path in groups if number == "0" and not controllers]
    mounts = []
    with open("/proc/self/mountinfo") as table:
        for line in table:
            fields = line.split()
            if fields[fields.index("-") + 1] == "cgroup2":
                mounts.append((fields[3], fields[4]))  # the group it shows, where
    if not unified or not mounts:
        return None, "no cgroup v2 hierarchy here"
    root, point = mounts[0]
    path = unified[0]
    if root != "/" and path.startswith(root):
        path = path[len(root):]
    own = os.path.join(point, path.strip("/")).rstrip("/")
    try:
        with open(os.path.join(own, "cgroup.subtree_control")) as control:
            delegated = "memory" in control.read().split()
    except OSError as error:
        return None, "cannot read the controllers of %s: %s" % (own, error)
    if not delegated:
        return None, ("the memory controller is not delegated to the children of this test's "
                      "cgroup %s" % own)
    if not os.access(own, os.W_OK):
        return None, "this test may not make a child of its cgroup %s" % own
    return own, None


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as content:
        for block in iter(lambda: content.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class MemoryCap(WorkDirTestCase):
    @classmethod
    def setUpClass(cls):
        cls.lists = tempfile.mkdtemp(prefix="vesk-e2e-lists-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.lists, ignore_errors=True)

    def large_list(self, name, lines):
        path = os.path.join(self.lists, name)
        if not os.path.exists(path):
            make_list(path, lines)
        return path

    def run_in(self, directory, *arguments, prefix=(), stdin=None, env=None, timeout=110,
               preexec=None):
        os.makedirs(os.path.join(directory, "logs"), exist_ok=True)
        for log in os.listdir(os.path.join(directory, "logs")):
            os.remove(os.path.join(directory, "logs", log))
        return subprocess.run([*prefix, VESK, *arguments], cwd=directory, stdin=stdin,
                              env=env or environment_without_display(), capture_output=True,
                              timeout=timeout, preexec_fn=preexec)

    def written(self, directory):
        """The destination and the run log without its time stamps."""
        with open(os.path.join(directory, "out.acl"), "rb") as out:
            destination = out.read()
        (log,) = [name for name in os.listdir(os.path.join(directory, "logs"))
                  if name.endswith(".log")]
        with open(os.path.join(directory, "logs", log), "rb") as text:
            return destination, STAMP.sub(b"", text.read())

    def test_small_address_space_without_memory_option_writes_what_the_run_in_memory_writes(self):
        if built_with_address_sanitizer():
            self.skipTest("AddressSanitizer cannot run under an address-space limit")
        source = self.large_list("170mb.acl", 12_000_000)
        self.assertGreater(os.path.getsize(source), 160_000_000)
        uncapped, capped = self.path("uncapped"), self.path("capped")
        done = self.run_in(uncapped, "S:" + source, "D:out.acl")
        self.assertEqual(done.returncode, 0, done.stderr)
        done = self.run_in(capped, "S:" + source, "D:out.acl",
                           prefix=["prlimit", "--as=%d" % (400 * MIB)])
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(self.written(capped), self.written(uncapped))

    def test_peak_memory_stays_under_the_given_cap(self):
        if built_with_address_sanitizer():
            self.skipTest("AddressSanitizer's shadow memory counts in the resident memory")
        # Lines of one byte make the most lines of a batch, and so its largest arrays.
        shortest = os.path.join(self.lists, "one-byte.acl")
        with open(shortest, "wb") as out:
            out.write(b"".join(b"%c\n" % (33 + n) for n in range(90)) * 111_111)
        sources = (("typical", self.large_list("170mb.acl", 12_000_000)), ("one-byte", shortest))
        # Started by a process that holds more than the caps: neither the run's budget nor its
        # peak counts what its parent held.
        parent = [sys.executable, "-c", "import subprocess, sys; held = b'x' * (300 << 20); "
                  "sys.exit(subprocess.run(sys.argv[1:]).returncode)"]
        for (kind, source), cap in itertools.product(sources, (64, 128)):
            with self.subTest(kind=kind, cap=cap):
                done = self.run_in(self.dir, "S:" + source, "D:out.acl", "--memory=%dM" % cap,
                                   "--stats", "--no-log", prefix=parent)
                self.assertEqual(done.returncode, 0, done.stderr)
                peak = json.loads(done.stderr)["peak_memory_bytes"]
                # Resident memory is a measurement: 16 MiB over the cap is the margin allowed.
                self.assertLessEqual(peak, (cap + 16) * MIB)

    def test_standard_input_under_memory_option_is_copied_and_run_in_partitions(self):
        self.write("list.acl", b"".join(b"entry %d\n" % (n % 40_000) for n in range(100_000)))
        tmp = self.path("tmp")
        os.mkdir(tmp)
        for policy in ([], ["RL"]):
            with self.subTest(policy=policy):
                runs = []
                for options in ([], ["--memory=64M", "--temp-dir=" + tmp]):
                    directory = self.path("run%d" % len(runs))
                    reader = subprocess.Popen(["cat", "list.acl"], cwd=self.dir,
                                              stdout=subprocess.PIPE)
                    done = self.run_in(directory, "S:-", "D:out.acl", *policy, *options,
                                       stdin=reader.stdout)
                    reader.stdout.close()
                    reader.wait()
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    runs.append(self.written(directory))
                    shutil.rmtree(directory)
                self.assertEqual(runs[1], runs[0])
                self.assertEqual(runs[0][0].count(b"\n"), 40_002)
                self.assertEqual(os.listdir(tmp), [], "the copy is gone")

    def test_pipe_past_the_default_cap_ends_with_advice_and_writes_nothing(self):
        if built_with_address_sanitizer():
            self.skipTest("AddressSanitizer cannot run under an address-space limit")
        make_list(self.path("list.acl"), 3_000_000)
        self.write("out.acl", b"old\n")
        limit = ["prlimit", "--as=%d" % (120 * MIB)]
        with open(self.path("list.acl"), "rb") as source:
            reader = subprocess.Popen(["cat"], stdin=source, stdout=subprocess.PIPE)
            done = self.run_in(self.dir, "S:-", "D:out.acl", prefix=limit, stdin=reader.stdout)
            reader.stdout.close()
            reader.wait()
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, b"vesk: -: the list does not fit in memory (cap 90M); give "
                                      b"--memory=SIZE to copy it to a temporary file and run it "
                                      b"in partitions\n")
        self.assertEqual(self.read("out.acl"), b"old\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "logs", "out.acl"])
        log = self.run_log_text()
        self.assertTrue(log.endswith(b"\n") and b"\0" not in log, "whole entries")

        with open(self.path("list.acl"), "rb") as source:
            reader = subprocess.Popen(["cat"], stdin=source, stdout=subprocess.PIPE)
            done = self.run_in(self.dir, "S:-", "D:out.acl", "--memory=64M", prefix=limit,
                               stdin=reader.stdout, env=environment_without_display(TMPDIR=self.dir))
            reader.stdout.close()
            reader.wait()
        self.assertEqual((done.returncode, done.stderr), (0, b""), "--memory does what it says")
        self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "logs", "out.acl"])

    def test_standard_input_file_past_the_default_cap_is_copied_and_run_in_partitions(self):
        if built_with_address_sanitizer():
            self.skipTest("AddressSanitizer cannot run under an address-space limit")
        make_list(self.path("list.acl"), 1_000_000)
        runs = []
        for prefix in ([], ["prlimit", "--as=%d" % (120 * MIB)]):
            directory = self.path("run%d" % len(runs))
            with open(self.path("list.acl"), "rb") as source:
                done = self.run_in(directory, "S:-", "D:out.acl", "RL", prefix=prefix,
                                   stdin=source, env=environment_without_display(TMPDIR=self.dir))
            self.assertEqual((done.returncode, done.stderr), (0, b""))
            runs.append(self.written(directory))
        self.assertEqual(runs[1], runs[0])
        self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "logs", "run0", "run1"])

    def test_control_group_memory_limit_without_memory_option_completes_unkilled(self):
        own, reason = own_memory_group()
        if own is None:
            self.skipTest(reason)
        source = self.large_list("2gb.acl", 143_000_000)
        uncapped, capped = self.path("uncapped"), self.path("capped")
        done = self.run_in(uncapped, "S:" + source, "D:out.acl", timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr)
        expected = file_digest(os.path.join(uncapped, "out.acl"))
        shutil.rmtree(uncapped)
        # A group of the test's own below its own, which holds only the run, and goes with it.
        group = os.path.join(own, "vesk-test-%d" % os.getpid())
        os.mkdir(group)
        try:
            with open(os.path.join(group, "memory.max"), "w") as limit:
                limit.write(str(256 * MIB))
            if os.path.exists(os.path.join(group, "memory.swap.max")):
                with open(os.path.join(group, "memory.swap.max"), "w") as swap:
                    swap.write("0")

            def enter_group():
                with open(os.path.join(group, "cgroup.procs"), "w") as procs:
                    procs.write(str(os.getpid()))

            done = self.run_in(capped, "S:" + source, "D:out.acl", timeout=600,
                               preexec=enter_group)
            with open(os.path.join(group, "memory.events")) as events:
                killed = dict(line.split() for line in events)["oom_kill"]
        finally:
            for _ in range(50):
                try:
                    os.rmdir(group)
                    break
                except OSError:
                    time.sleep(0.1)
        self.assertEqual((done.returncode, done.stderr, killed), (0, b"", "0"))
        self.assertEqual(file_digest(os.path.join(capped, "out.acl")), expected)

    def test_full_temporary_disk_fails_the_run_and_leaves_nothing_behind(self):
        distinct = b"".join(b"entry %d\n" % n for n in range(150_000))
        cases = [
            # The copy of standard input fills the disk before the first pass.
            ("copy", "1m", 'cat list.acl | "$1" S:-'),
            # The spill of the lines (about 4 MB) fits; the decisions on the second half, all
            # duplicates (2 MB more), do not.
            ("decisions", "5m", '"$1" S:list.acl'),
        ]
        for name, size, run in cases:
            with self.subTest(name):
                for directory in ("logs", "small"):
                    shutil.rmtree(self.path(directory), ignore_errors=True)
                os.mkdir(self.path("logs"))
                self.write("list.acl", distinct * 2)
                self.write("out.acl", b"old\n")
                self.assert_full_temporary_disk_fails(
                    "small", size, run + " D:out.acl --memory=64M --temp-dir=small")
                self.assertTrue(self.run_log_text().endswith(b"Starting parsing proccess...\n"))

if __name__ == "__main__":
    unittest.main()
