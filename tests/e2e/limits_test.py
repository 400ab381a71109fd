"""Runs under the limits of a process: too few threads allowed, too little address space. A run
either completes or fails cleanly: one line, status 1, no temporary file, a log of whole
entries; it never aborts."""

import os
import shutil
import subprocess
import unittest

from vesk_e2e import (VESK, WorkDirTestCase, built_with_address_sanitizer,
                      environment_without_display)


def numbered_list(count):
    """`count` lines, every fifth a repeat of an earlier one; and the kept lines."""
    lines = [b"entry %d" % (i // 3 if i % 5 == 0 else i) for i in range(count)]
    return b"".join(line + b"\n" for line in lines), list(dict.fromkeys(lines))


class Limits(WorkDirTestCase):
    def setUp(self):
        super().setUp()
        # Large enough to be read and decided on threads.
        self.list, self.kept = numbered_list(400_000)
        self.write("list.acl", self.list)

    def assert_whole_entries(self):
        log = self.run_log_text()
        self.assertTrue(log.endswith(b"\n"), log[-200:])
        self.assertNotIn(b"\0", log)

    def test_run_allowed_no_thread_finishes_on_its_own(self):
        if shutil.which("prlimit") is None:
            self.skipTest("needs prlimit")
        command = ["prlimit", "--nproc=1", VESK, "S:list.acl", "D:out.acl"]
        if os.geteuid() == 0:
            # The limit binds no root: the run goes as nobody, in a directory nobody may write.
            if shutil.which("setpriv") is None:
                self.skipTest("needs setpriv to run as nobody")
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
            os.chmod(self.dir, 0o777)
            os.chmod(self.path("logs"), 0o777)
            # The same command, as the run will go: a clone in a directory only root may enter
            # gives nobody no way to the program.
            probe = subprocess.run(command[:-2] + ["--version"], cwd=self.dir, capture_output=True)
            if probe.returncode != 0:
                self.skipTest("nobody cannot run %s: %s" % (VESK, probe.stderr.decode()))
        # LeakSanitizer needs a thread of its own to look for leaks at the end.
        leaks_unchecked = (os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        done = subprocess.run(command, cwd=self.dir,
                              env=environment_without_display(ASAN_OPTIONS=leaks_unchecked),
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        self.assert_destination("out.acl", self.kept)
        self.assertTrue(self.run_log_text().endswith(b"Finish parsing proccess: OK\n"))

    def test_small_address_space_completes_or_fails_cleanly(self):
        if built_with_address_sanitizer():
            self.skipTest("AddressSanitizer cannot run under an address-space limit")
        def run_under(limit, *arguments):
            return subprocess.run(["sh", "-c", 'ulimit -v %d && exec "$0" "$@"' % limit, VESK,
                                   *arguments], cwd=self.dir, env=environment_without_display(),
                                  capture_output=True, timeout=60)

        outcomes = set()
        # Steps of half a megabyte, so that memory runs out at each of the run's early steps;
        # from where the program itself can start.
        for limit in [*range(2_000, 48_000, 500), 200_000]:
            if run_under(limit, "--version").returncode != 0:
                continue
            with self.subTest(limit=limit):
                for log in self.run_logs():
                    os.remove(log)
                done = run_under(limit, "S:list.acl", "D:out.acl")
                outcomes.add(done.returncode)
                if done.returncode == 0:
                    self.assert_destination("out.acl", self.kept)
                    os.remove(self.path("out.acl"))
                else:
                    self.assertEqual((done.returncode, done.stderr),
                                     (1, b"vesk: list.acl: out of memory\n"))
                self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "logs"])
                if self.run_logs():
                    self.assert_whole_entries()
        self.assertEqual(outcomes, {0, 1}, "the limits reach from failing to completing")


if __name__ == "__main__":
    unittest.main()
