"""The run log of the real vesk binary: what survives when runs share a minute's log."""

import subprocess
import time
import unittest

from vesk_e2e import VESK, WorkDirTestCase, environment_without_display

DUPLICATES = 20000


def wait_for_a_fresh_minute():
    """Sleeps past the next minute's start when this one ends soon, so that runs started now
    share one minute's log."""
    second = time.localtime().tm_sec
    if second >= 50:
        time.sleep(61 - second)


def expected_lines(name):
    """The lines of the log entries of a batch run of `name`.acl into `name`.out, a source of
    one line and DUPLICATES repeats of it, without a filter file; each line without its stamp."""
    lines = [b"settings:", b"source file:\t\t%s.acl" % name, b"destination file:\t%s.out" % name,
             b"ignoring string:\t#", b"Option ReplaceFirst : ENABLED", b"Read filter`s file: ERROR",
             b"Starting parsing proccess..."]
    lines += [b"Skiping dublicate line %d : %s -> %s" % (number, name, name)
              for number in range(3, DUPLICATES + 3)]
    lines.append(b"Finish parsing proccess: OK")
    return lines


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


if __name__ == "__main__":
    unittest.main()
