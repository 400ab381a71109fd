"""The run log of the real vesk binary: runs that share a minute's log, runs that are killed or
interrupted, a full disk under logs/."""

import os
import random
import re
import resource
import shutil
import signal
import subprocess
import time
import unittest

from vesk_e2e import VESK, WorkDirTestCase, environment_without_display, wait_until

DUPLICATES = 20000
GROW_STEP = 1 << 20  # the most room the log allocates ahead of its entries


def wait_for_a_fresh_minute(seconds_needed=10):
    """Sleeps past the next minute's start when this one ends within `seconds_needed`, so that
    runs started now share one minute's log."""
    second = time.localtime().tm_sec
    if second > 60 - seconds_needed:
        time.sleep(61 - second)


def expected_lines(name, duplicates=DUPLICATES, source=None, destination=None, finished=True):
    """The lines of the log entries of a batch run of `source` (`name`.acl by default) into
    `destination` (`name`.out), a source of the line `name` and `duplicates` repeats of it,
    without a filter file; each line without its stamp."""
    source = source or b"%s.acl" % name
    destination = destination or b"%s.out" % name
    lines = [b"settings:", b"source file:\t\t%s" % source, b"destination file:\t%s" % destination,
             b"ignoring string:\t#", b"Option ReplaceFirst : ENABLED", b"Read filter`s file: ERROR",
             b"Starting parsing proccess..."]
    lines += [b"Skiping dublicate line %d : %s -> %s" % (number, name, name)
              for number in range(3, duplicates + 3)]
    if finished:
        lines.append(b"Finish parsing proccess: OK")
    return lines


def log_text(stamp, lines):
    """The log made of `lines` (from expected_lines), each entry's first line stamped."""
    return b"".join((line if 0 < index < 4 else stamp + b" " + line) + b"\n"
                    for index, line in enumerate(lines))


def duplicate_entries(log):
    return log.count(b" Skiping dublicate line ")


class RunsSharingAMinute(WorkDirTestCase):
    def start_run(self, name):
        self.write(name.decode() + ".acl", (name + b"\n") * (DUPLICATES + 1))
        return subprocess.Popen([VESK, "S:%s.acl" % name.decode(), "D:%s.out" % name.decode()],
                                cwd=self.dir, env=environment_without_display(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def assert_log_holds_both_runs_whole(self, log, names):
        stamp = log[:16]
        lines = log.split(b"\n")
        self.assertEqual(lines.pop(), b"", "the log ends with a line feed")
        counts = {}
        for line in lines:
            counts[line] = counts.get(line, 0) + 1
        expected = {}
        for name in names:
            for index, line in enumerate(expected_lines(name)):
                # Only an entry's first line carries the stamp; the settings entry has four.
                whole = line if 0 < index < 4 else stamp + b" " + line
                expected[whole] = expected.get(whole, 0) + 1
            self.assertIn(b"%s settings:\nsource file:\t\t%s.acl\ndestination file:\t%s.out\n"
                          b"ignoring string:\t#\n" % (stamp, name, name), log,
                          "the settings entry is one piece")
        missing = {line: count for line, count in expected.items() if counts.get(line) != count}
        extra = {line: count for line, count in counts.items() if line not in expected}
        self.assertEqual((len(missing), len(extra)), (0, 0),
                         "missing or repeated: %r; broken: %r"
                         % (list(missing.items())[:5], list(extra.items())[:5]))

    def test_two_runs_started_together_keep_every_entry_of_both(self):
        wait_for_a_fresh_minute()
        runs = [self.start_run(b"one"), self.start_run(b"two")]
        for run in runs:
            _, stderr = run.communicate(timeout=60)
            self.assertEqual(run.returncode, 0, stderr)
        self.assert_log_holds_both_runs_whole(self.run_log_text(), [b"one", b"two"])


class RunReadingAFifo(WorkDirTestCase):
    """A run of S:fifo holds its log open while it waits for the FIFO's next lines."""

    def setUp(self):
        super().setUp()
        os.mkfifo(self.path("fifo"))

    def start_fifo_run(self, stderr=subprocess.PIPE):
        """Starts vesk on the FIFO; returns the process and the FIFO's writing end."""
        run = subprocess.Popen([VESK, "S:fifo", "D:fifo.out"], cwd=self.dir,
                               env=environment_without_display(), stdout=subprocess.DEVNULL,
                               stderr=stderr)
        self.addCleanup(run.kill)
        deadline = time.monotonic() + 20
        while True:
            try:
                writer = os.open(self.path("fifo"), os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:  # the run has not opened the FIFO yet
                self.assertIsNone(run.poll(), "the run ended before it read the FIFO")
                self.assertLess(time.monotonic(), deadline, "the run never opened the FIFO")
                time.sleep(0.01)
        os.set_blocking(writer, True)
        return run, writer

    def live_log(self):
        with open(self.run_logs()[0], "rb") as f:
            return f.read()

    def feed_until_logged(self, writer):
        """Writes the line "dup" and its duplicates until the log shows an entry for each of
        them, all that were written; returns their number. The run reads its source in blocks,
        so only some numbers of lines are all logged before the next line comes."""
        lines = 0
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            os.write(writer, b"dup\n" * 4096)
            lines += 4096
            time.sleep(0.02)
            if duplicate_entries(self.live_log()) == lines - 1:
                return lines - 1
        self.fail("the log never caught up with the FIFO")

    def test_interrupted_run_leaves_its_entries_and_the_next_run_follows_them(self):
        for sig in (signal.SIGKILL, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM,
                    signal.SIGUSR1, signal.SIGUSR2, signal.SIGPIPE, signal.SIGALRM, signal.SIGXCPU,
                    signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF):
            with self.subTest(signal=sig.name):
                for log in self.run_logs():
                    os.remove(log)
                wait_for_a_fresh_minute()
                run, writer = self.start_fifo_run()
                duplicates = self.feed_until_logged(writer)
                run.send_signal(sig)
                _, stderr = run.communicate(timeout=20)
                os.close(writer)
                log = self.live_log()
                stamp = log[:16]
                entries = log_text(stamp, expected_lines(b"dup", duplicates, source=b"fifo",
                                                         destination=b"fifo.out", finished=False))
                if sig == signal.SIGKILL:
                    self.assertEqual(run.returncode, -signal.SIGKILL)
                    self.assertEqual(log[:len(entries)], entries)
                    tail = log[len(entries):]
                    self.assertLessEqual(len(tail), GROW_STEP)
                    self.assertEqual(tail.strip(b"\0"), b"", "at most the room allocated ahead")
                else:
                    self.assertEqual(run.returncode, 128 + sig)
                    self.assertEqual(stderr, b"vesk: interrupted\n")
                    self.assertEqual(log, entries)

                self.write("next.acl", b"next\nnext\n")
                done = self.run_vesk("S:next.acl", "D:next.out", env=environment_without_display())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.live_log(), entries + log_text(stamp, expected_lines(b"next", 1)),
                                 "the next run's entries follow the last line feed")

    def start_second_run(self):
        """Starts a run of two.acl while a FIFO-fed run holds the log; gives that run and the
        notice it is to give on standard error (two.err) while it waits."""
        log_path = b"logs/" + os.path.basename(self.run_logs()[0]).encode()
        self.write("two.acl", b"two\ntwo\n")
        with open(self.path("two.err"), "wb") as err:
            second = subprocess.Popen([VESK, "S:two.acl", "D:two.out"], cwd=self.dir,
                                      env=environment_without_display(),
                                      stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(second.kill)
        notice = b"vesk: waiting for another run writing %s\n" % log_path
        return second, notice

    def test_second_run_waits_for_the_run_that_holds_the_log_and_says_so(self):
        wait_for_a_fresh_minute()
        first, writer = self.start_fifo_run()
        duplicates = self.feed_until_logged(writer)
        second, notice = self.start_second_run()
        started = time.monotonic()
        wait_until(lambda: self.read("two.err") == notice, what="the notice of waiting")
        self.assertGreaterEqual(time.monotonic() - started, 1, "said after a second")
        self.assertIsNone(second.poll(), "the second run waits")
        os.close(writer)
        first.communicate(timeout=20)
        self.assertEqual(first.returncode, 0)
        self.assertEqual(second.wait(timeout=20), 0, self.read("two.err"))
        self.assertEqual(self.read("two.err"), notice, "said once")
        stamp = self.live_log()[:16]
        self.assertEqual(self.live_log(),
                         log_text(stamp, expected_lines(b"dup", duplicates, source=b"fifo",
                                                        destination=b"fifo.out"))
                         + log_text(stamp, expected_lines(b"two", 1)))


    def test_signal_while_waiting_for_the_log_ends_the_waiting_run_cleanly(self):
        wait_for_a_fresh_minute()
        first, writer = self.start_fifo_run()
        self.feed_until_logged(writer)
        second, notice = self.start_second_run()
        wait_until(lambda: self.read("two.err") == notice, what="the notice of waiting")
        second.send_signal(signal.SIGUSR1)
        second.wait(timeout=20)
        self.assertEqual(second.returncode, 128 + signal.SIGUSR1)
        self.assertEqual(self.read("two.err"), notice + b"vesk: interrupted\n")
        self.assertFalse(os.path.exists(self.path("two.out")))
        os.close(writer)
        first.communicate(timeout=20)
        self.assertEqual(first.returncode, 0)

    def test_other_programs_bytes_and_a_cut_from_outside_are_kept_as_they_are(self):
        """Bytes another program appends during a run follow the run's last entry; a log cut
        from outside (copytruncate) gets the run's later entries after its new end."""
        for what in ("appended", "cut"):
            with self.subTest(what):
                for log in self.run_logs():
                    os.remove(log)
                wait_for_a_fresh_minute()
                run, writer = self.start_fifo_run()
                duplicates = self.feed_until_logged(writer)
                log_path = self.run_logs()[0]
                before = self.live_log()
                if what == "appended":
                    with open(log_path, "ab") as log:
                        log.write(b"note\n")
                else:
                    os.truncate(log_path, 0)
                os.write(writer, b"dup\n" * 10)
                os.close(writer)
                _, stderr = run.communicate(timeout=20)
                self.assertEqual(run.returncode, 0, stderr)
                stamp = before[:16]
                entries = log_text(stamp, expected_lines(b"dup", duplicates + 10, source=b"fifo",
                                                         destination=b"fifo.out"))
                if what == "appended":
                    self.assertEqual(self.live_log(), entries + b"note\n")
                else:
                    # The entries made after the cut, whole; none lost but those made between
                    # the cut and the run noticing it.
                    log = self.live_log()
                    self.assertNotIn(b"\0", log)
                    self.assertTrue(entries.endswith(log), log[:200])
                    self.assertIn(b"Finish parsing proccess: OK\n", log)


    def test_failure_after_the_destination_was_replaced_says_so(self):
        """A log whose final cut fails (made append-only during the run) ends the run with
        status 1 and says that the destination was written; the next run cuts what was left."""
        if os.geteuid() != 0 or shutil.which("chattr") is None:
            self.skipTest("needs root and chattr")
        wait_for_a_fresh_minute()
        run, writer = self.start_fifo_run()
        duplicates = self.feed_until_logged(writer)
        log_path = self.run_logs()[0]
        if subprocess.run(["chattr", "+a", log_path], capture_output=True).returncode != 0:
            self.skipTest("no append-only files here")
        self.addCleanup(subprocess.run, ["chattr", "-a", log_path], capture_output=True)
        os.close(writer)
        _, stderr = run.communicate(timeout=20)
        self.assertEqual(run.returncode, 1)
        stamp = self.live_log()[:16]
        self.assertEqual(stderr, b"vesk: logs/%s.log: Operation not permitted "
                                 b"(the destination was written)\n" % stamp)
        self.assert_destination("fifo.out", [b"dup"])
        subprocess.run(["chattr", "-a", log_path], check=True)
        self.write("next.acl", b"next\nnext\n")
        done = self.run_vesk("S:next.acl", "D:next.out", env=environment_without_display())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.live_log(),
                         log_text(stamp, expected_lines(b"dup", duplicates, source=b"fifo",
                                                        destination=b"fifo.out"))
                         + log_text(stamp, expected_lines(b"next", 1)))

class KilledRuns(WorkDirTestCase):
    def assert_logs_whole(self, line):
        """Every log holds whole entries of runs of `line` and nothing else."""
        entry = (rb"(?:settings:|Option ReplaceFirst : ENABLED|Read filter`s file: ERROR"
                 rb"|Starting parsing proccess\.\.\.|Finish parsing proccess: OK"
                 rb"|Skiping dublicate line \d+ : %s -> %s)" % (line, line))
        whole = re.compile(rb"(?m)^(?:\d\d-\d\d-\d{4} \d\d-\d\d %s|source file:\t\t.*"
                           rb"|destination file:\t.*|ignoring string:\t#)\n" % entry)
        for path in self.run_logs():
            with open(path, "rb") as f:
                log = f.read()
            rest = whole.sub(b"", log)
            self.assertEqual(rest, b"", "not whole entries: %r" % rest[:200])

    def test_every_log_is_whole_once_the_next_run_started(self):
        """SIGKILL at random moments, also while an entry is half copied or crosses into new
        room, with short and with 2000-byte lines."""
        randomness = random.Random(13)
        self.write("next.acl", b"next\nnext\n")
        for line, copies, longest in ((b"short", 50000, 0.1), (b"a" * 2000, 5000, 0.15)):
            with self.subTest(line=line[:10]):
                self.write("list.acl", (line + b"\n") * (copies + 1))
                for _ in range(10):
                    run = subprocess.Popen([VESK, "S:list.acl", "D:out.acl"], cwd=self.dir,
                                           env=environment_without_display(),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    time.sleep(randomness.uniform(0, longest))
                    run.kill()
                    run.wait(timeout=20)
                    self.write("next.acl", line + b"\n" + line + b"\n")
                    done = self.run_vesk("S:next.acl", "D:next.out",
                                         env=environment_without_display())
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assert_logs_whole(line)
                for log in self.run_logs():
                    os.remove(log)


class LimitsOfTheLog(WorkDirTestCase):
    def run_under_file_size_limit(self, limit, *arguments):
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        return subprocess.run([VESK, *arguments], cwd=self.dir, env=environment_without_display(),
                              capture_output=True, timeout=20, preexec_fn=limited)

    def test_file_size_limit_keeps_the_room_ahead_and_a_log_that_cannot_grow_fails_cleanly(self):
        self.write("small.acl", b"x\nx\n")
        done = self.run_under_file_size_limit(64 * 1024, "S:small.acl", "D:small.out")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_destination("small.out", [b"x"])

        self.write("list.acl", b"x\n" * 5000)
        self.write("out.acl", b"old\n")
        done = self.run_under_file_size_limit(64 * 1024, "S:list.acl", "D:out.acl")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertRegex(done.stderr, rb"^vesk: logs/\d\d-\d\d-\d{4} \d\d-\d\d\.log: "
                                      rb"File too large\n$")
        self.assertEqual(self.read("out.acl"), b"old\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "logs", "out.acl",
                                                        "small.acl", "small.out"])
        log = self.run_log_text()
        self.assertNotIn(b"\0", log)
        self.assertTrue(log.endswith(b" -> x\n"), log[-100:])


class StandardErrorClosed(WorkDirTestCase):
    def test_sigpipe_on_standard_error_ends_the_run_as_interrupted(self):
        self.write("long.acl", (b"y" * 3000 + b"\n") * 20000)
        self.write("out.acl", b"old\n")
        reader, writer = os.pipe()
        os.close(reader)
        run = subprocess.run([VESK, "S:long.acl", "D:out.acl"], cwd=self.dir, stderr=writer,
                             env=environment_without_display(), timeout=20)
        os.close(writer)
        self.assertEqual(run.returncode, 128 + signal.SIGPIPE)
        self.assertEqual(self.read("out.acl"), b"old\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["logs", "long.acl", "out.acl"])
        self.assertNotIn(b"\0", self.run_log_text())


class FullDiskUnderLogs(WorkDirTestCase):
    def test_full_disk_ends_the_run_with_the_logs_path_and_leaves_the_destination(self):
        for what, fill in (("full from the start", True), ("filled during the run", False)):
            with self.subTest(what):
                self.write("list.acl", b"x\n" * 5000)
                self.write("out.acl", b"old\n")
                done = self.run_with_private_mounts("""
                    mount -t tmpfs -o size=64k tmpfs logs || exit 99
                    %s
                    "$1" S:list.acl D:out.acl 2>stderr.txt
                    echo $? >status.txt
                    cat logs/*.log >saved.log
                    """ % ("head -c 65537 /dev/zero >logs/filler 2>/dev/null" if fill else ""),
                    VESK)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.read("status.txt"), b"1\n")
                self.assertRegex(self.read("stderr.txt"),
                                 rb"^vesk: logs/\d\d-\d\d-\d{4} \d\d-\d\d\.log: "
                                 rb"No space left on device\n$")
                self.assertEqual(self.read("out.acl"), b"old\n")
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 ["list.acl", "logs", "out.acl", "saved.log", "status.txt",
                                  "stderr.txt"])
                saved = self.read("saved.log")
                if fill:
                    self.assertEqual(saved, b"")
                    continue
                # Whole entries, as many as fitted, and nothing after the last.
                stamp = saved[:16]
                full = log_text(stamp, expected_lines(b"x", 4999, source=b"list.acl",
                                                      destination=b"out.acl"))
                self.assertGreater(len(saved), 32 * 1024)
                self.assertEqual(saved, full[:len(saved)])
                self.assertTrue(full[len(saved):].startswith(stamp + b" Skiping"), saved[-100:])


if __name__ == "__main__":
    unittest.main()
