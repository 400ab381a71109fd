"""The progress line and the summary of a batch run whose standard error is a terminal."""

import os
import pty
import subprocess
import threading
import time
import unittest

from vesk_e2e import VESK, WorkDirTestCase, environment_without_display

ERASE = b"\r\x1b[K"


class ProgressOnTerminal(WorkDirTestCase):
    def run_on_terminal(self, feed, *options):
        """Runs vesk on a FIFO that `feed` writes, with standard error on a pseudo-terminal,
        and gives the status and what the terminal showed."""
        os.mkfifo(self.path("list.fifo"))
        master, slave = pty.openpty()
        process = subprocess.Popen([VESK, "S:list.fifo", "D:out.acl", *options], cwd=self.dir,
                                   env=environment_without_display(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        shown = bytearray()

        def read_terminal():
            while True:
                try:
                    piece = os.read(master, 4096)
                except OSError:  # the terminal's last user has gone
                    return
                if not piece:
                    return
                shown.extend(piece)

        reader = threading.Thread(target=read_terminal)
        reader.start()
        with open(self.path("list.fifo"), "wb") as fifo:
            feed(fifo)
        status = process.wait(timeout=30)
        reader.join(timeout=10)
        os.close(master)
        return status, bytes(shown)

    def test_slow_run_shows_progress_then_erases_it_for_the_summary(self):
        def feed(fifo):
            fifo.write(b"".join(b"line %d\n" % (n % 30000) for n in range(40000)))
            fifo.flush()
            time.sleep(0.8)
            fifo.write(b"".join(b"line %d\n" % n for n in range(40000, 60000)))

        status, shown = self.run_on_terminal(feed)
        self.assertEqual(status, 0, shown)
        self.assertIn(ERASE + b"vesk: 32768 lines read, 2768 duplicates, ", shown)
        self.assertRegex(shown.rsplit(ERASE, 1)[1],
                         rb"^vesk: 60000 lines read, 50000 kept, 10000 dropped as duplicates, "
                         rb"0 ignored; out.acl written in \d+\.\d\d s\r?\n$")

    def test_quick_run_shows_only_the_summary(self):
        status, shown = self.run_on_terminal(lambda fifo: fifo.write(b"a\nb\na\n"))
        self.assertEqual(status, 0, shown)
        self.assertRegex(shown, rb"^vesk: 3 lines read, 2 kept, 1 dropped as duplicates, "
                                rb"0 ignored; out.acl written in \d+\.\d\d s\r?\n$")

    def test_quiet_shows_neither_progress_nor_summary(self):
        def feed(fifo):
            fifo.write(b"a\nb\na\n")
            fifo.flush()
            time.sleep(0.8)

        status, shown = self.run_on_terminal(feed, "--quiet")
        self.assertEqual((status, shown), (0, b""))
        self.assert_destination("out.acl", [b"a", b"b"])

    def test_nothing_without_a_terminal(self):
        self.write("list.acl", b"a\nb\na\n")
        done = self.run_vesk("S:list.acl", "D:out.acl", env=environment_without_display())
        self.assertEqual((done.returncode, done.stderr), (0, b""))


if __name__ == "__main__":
    unittest.main()
