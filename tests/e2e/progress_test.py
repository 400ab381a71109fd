"""The progress line and the summary of a batch run whose standard error is a terminal."""

import fcntl
import os
import pty
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from vesk_e2e import VESK, WorkDirTestCase, environment_without_display

ERASE = b"\r\x1b[K"


class ProgressOnTerminal(WorkDirTestCase):
    def run_on_terminal(self, feed, *options, columns=None, env=None, source="list.fifo"):
        """Runs vesk on a FIFO that `feed(fifo, process, master)` writes (or on `source`
        without a feed), with standard error on a pseudo-terminal `columns` wide, and gives the
        status and what the terminal showed."""
        if feed:
            os.mkfifo(self.path(source))
        master, slave = pty.openpty()
        if columns:
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        process = subprocess.Popen([VESK, "S:" + source, "D:out.acl", *options], cwd=self.dir,
                                   env=env or environment_without_display(),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=slave)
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
        if feed:
            with open(self.path(source), "wb") as fifo:
                feed(fifo, process, master)
        status = process.wait(timeout=30)
        reader.join(timeout=10)
        os.close(master)
        return status, bytes(shown)

    def test_slow_run_shows_progress_then_erases_it_for_the_summary(self):
        # The lines come as they are written; only the last one waits for the next byte, which
        # may pair with its line break. So the first line drawn, after the pause, counts them all.
        def feed(fifo, *_):
            fifo.write(b"".join(b"line %d\n" % (n % 30000) for n in range(40000)))
            fifo.flush()
            time.sleep(0.8)
            fifo.write(b"line 40000\n")
            fifo.flush()
            time.sleep(0.3)
            fifo.write(b"".join(b"line %d\n" % n for n in range(40001, 60000)))

        status, shown = self.run_on_terminal(feed)
        self.assertEqual(status, 0, shown)
        self.assertIn(ERASE + b"vesk: 40000 lines read, 10000 duplicates, ", shown)
        self.assertRegex(shown.rsplit(ERASE, 1)[1],
                         rb"^vesk: 60000 lines read, 50000 kept, 10000 dropped as duplicates, "
                         rb"0 ignored; out.acl written in \d+\.\d\d s\r?\n$")

    def test_quick_run_shows_only_the_summary(self):
        status, shown = self.run_on_terminal(lambda fifo, *_: fifo.write(b"a\nb\na\n"))
        self.assertEqual(status, 0, shown)
        self.assertRegex(shown, rb"^vesk: 3 lines read, 2 kept, 1 dropped as duplicates, "
                                rb"0 ignored; out.acl written in \d+\.\d\d s\r?\n$")

    def test_run_in_partitions_names_its_passes_in_the_summary(self):
        self.write("list.acl", b"".join(b"line %d\n" % (n % 300) for n in range(1000)))
        status, shown = self.run_on_terminal(None, "--memory=64M", source="list.acl")
        self.assertEqual(status, 0, shown)
        self.assertRegex(shown, rb"^vesk: 1000 lines read, 300 kept, 700 dropped as duplicates, "
                                rb"0 ignored; out.acl written in 3 passes in \d+\.\d\d s\r?\n$")

    def test_pipe_under_memory_option_says_that_it_is_copied_first(self):
        os.mkdir(self.path("tmp"))
        status, shown = self.run_on_terminal(
            lambda fifo, *_: fifo.write(b"".join(b"line %d\n" % (n % 300) for n in range(1000))),
            "--memory=64M", "--temp-dir=tmp")
        self.assertEqual(status, 0, shown)
        self.assertRegex(shown, rb"^vesk: copying list.fifo to a temporary file in tmp, to read it "
                                rb"more than once\r?\nvesk: 1000 lines read, 300 kept, 700 dropped "
                                rb"as duplicates, 0 ignored; out.acl written in 3 passes in ")
        self.assertEqual(os.listdir(self.path("tmp")), [])

    def test_line_fits_the_terminal_and_follows_its_size(self):
        def feed(fifo, process, master):
            lines = (b"".join(b"line %d\n" % n for n in range(k, k + 40000))
                     for k in range(0, 120000, 40000))
            fifo.write(next(lines))
            fifo.flush()
            time.sleep(0.8)
            fifo.write(next(lines))  # drawn 30 columns wide
            fifo.flush()
            time.sleep(0.3)
            fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
            process.send_signal(signal.SIGWINCH)
            time.sleep(0.05)
            fifo.write(next(lines))  # drawn 100 columns wide
            fifo.flush()
            time.sleep(0.3)

        status, shown = self.run_on_terminal(feed, columns=30)
        self.assertEqual(status, 0, shown)
        lines = [piece for piece in shown.split(ERASE) if b"lines read" in piece][:-1]
        self.assertRegex(lines[0], rb"^vesk: \d+ lines read$")
        self.assertTrue(all(len(line) < 100 for line in lines), lines)
        self.assertRegex(lines[-1], rb"^vesk: \d+ lines read, 0 duplicates, .* lines/s, "
                                    rb"0:0\d elapsed$")

    def test_counts_grouped_as_the_locale_does(self):
        locales = tempfile.mkdtemp(prefix="vesk-locale-")
        self.addCleanup(shutil.rmtree, locales, ignore_errors=True)
        made = subprocess.run(["localedef", "-i", "en_US", "-f", "UTF-8",
                               os.path.join(locales, "en_US.UTF-8")], capture_output=True) \
            if shutil.which("localedef") else None
        if made is None or not os.path.isdir(os.path.join(locales, "en_US.UTF-8")):
            self.skipTest("cannot make the locale en_US.UTF-8 here")

        def feed(fifo, *_):
            fifo.write(b"".join(b"line %d\n" % (n % 30000) for n in range(40000)))
            fifo.flush()
            time.sleep(0.8)

        env = environment_without_display(LOCPATH=locales, LC_ALL="en_US.UTF-8")
        status, shown = self.run_on_terminal(feed, env=env)
        self.assertEqual(status, 0, shown)
        self.assertIn(ERASE + b"vesk: 40,000 lines read, 10,000 duplicates, ", shown)
        self.assertIn(b"vesk: 40,000 lines read, 30,000 kept, 10,000 dropped as duplicates", shown)
        self.assertEqual(self.read("out.acl").count(b"\n"), 30002, "the run is the same")

    def test_interruption_erases_the_line_before_saying_so(self):
        def feed(fifo, process, _):
            for first in (0, 40000):
                fifo.write(b"".join(b"line %d\n" % n for n in range(first, first + 40000)))
                fifo.flush()
                time.sleep(0.8)  # the second batch is drawn
            process.send_signal(signal.SIGINT)
            process.wait(timeout=10)

        status, shown = self.run_on_terminal(feed)
        self.assertEqual(status, 128 + signal.SIGINT, shown)
        self.assertRegex(shown, rb"lines read[^\n]*" + ERASE.replace(b"[", rb"\[") +
                         rb"vesk: interrupted\r?\n$")

    def test_quiet_shows_neither_progress_nor_summary(self):
        def feed(fifo, *_):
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
