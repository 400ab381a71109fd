"""The options of a batch run, and the mistakes on the command line that stop the program
before it opens or writes anything."""

import json
import os
import shutil
import unittest

from vesk_e2e import VESK, WorkDirTestCase, environment_without_display

TRY_HELP = b"Try 'vesk --help' for more information.\n"
LIST = b"alpha\nbeta\n# note\nalpha\n" + b"x" * 3000 + b"\r\nbeta\n"
KEPT = [b"alpha", b"beta", b"# note", b"x" * 2047, b"x" * 953]


def log_entries(text):
    """The entries of a run log without their time stamps ("MM-DD-YYYY HH-MM ")."""
    return [line[17:] if line[:2].isdigit() else line for line in text.split(b"\n")]


class CommandLineMistakes(WorkDirTestCase):
    def test_mistake_is_named_and_nothing_is_opened_or_written(self):
        self.write("list.acl", b"a\na\n")
        cases = [
            (("S:list.acl", "D:out.acl", "--bogus"), b"vesk: unknown option '--bogus'\n"),
            (("--exact=yes", "S:list.acl"), b"vesk: --exact: takes no value\n"),
            (("S:list.acl", "--remove"), b"vesk: --remove: missing value\n"),
            (("--log=-", "S:list.acl"), b"vesk: --log: invalid path '-'\n"),
            (("--bogus", "--help"), b"vesk: unknown option '--bogus'\n"),
            (("--memory=x", "S:list.acl"), b"vesk: --memory: invalid size 'x'\n"),
        ]
        for arguments, complaint in cases:
            with self.subTest(arguments=arguments):
                done = self.run_vesk(*arguments, env=environment_without_display(), timeout=10)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr, complaint + TRY_HELP)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "logs"])
                self.assertEqual(self.run_logs(), [])

    def test_memory_cap_below_the_least_is_refused_before_anything_is_written(self):
        self.write("list.acl", b"a\na\n")
        for arguments, shown in ((("--memory=16M",), b"16M"), (("--memory", "0"), b"0b")):
            with self.subTest(arguments=arguments):
                done = self.run_vesk("S:list.acl", "D:out.acl", *arguments,
                                     env=environment_without_display(), timeout=10)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr, b"vesk: --memory: " + shown +
                                 b" is too small; a run needs at least 64M\n")
                self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "logs"])
                self.assertEqual(self.run_logs(), [])
        done = self.run_vesk("S:list.acl", "D:out.acl", "--memory=64M",
                             env=environment_without_display(), timeout=10)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_run_in_partitions_under_a_cap_writes_what_the_run_in_memory_writes(self):
        lines = [b"# banner %d" % (i % 7) if i % 50 == 0 else b"Word %d" % (i % 3000)
                 for i in range(20000)]
        self.write("list.acl", b"\n".join(lines) + b"\n")
        os.mkdir(self.path("spill"))
        for policy in ((), ("RL",)):
            results = []
            for cap in ((), ("--memory=64M", "--temp-dir=spill")):
                log = "run%d.log" % len(results)
                done = self.run_vesk("S:list.acl", "D:out.acl", "--log=" + log, *policy, *cap,
                                     env=environment_without_display())
                self.assertEqual(done.returncode, 0, done.stderr)
                results.append((self.read("out.acl"), log_entries(self.read(log))))
                os.remove(self.path(log))
            with self.subTest(policy=policy):
                self.assertEqual(results[0], results[1])
                self.assertIn(b"Skiping dublicate line", b"\n".join(results[1][1]))
                self.assertEqual(os.listdir(self.path("spill")), [])

    def test_full_temporary_disk_fails_the_run_and_leaves_the_destination(self):
        self.write("list.acl", b"".join(b"line %d\n" % i for i in range(50000)))
        self.write("out.acl", b"old\n")
        self.assert_full_temporary_disk_fails(
            "spill", "64k", '"$1" --memory=64M --temp-dir=spill S:list.acl D:out.acl --no-log')

    def test_help_and_version_anywhere_start_no_run(self):
        env = environment_without_display()
        helped = self.run_vesk("--help", env=env).stdout
        self.assertIn(b"--stats[=FILE]", helped)
        for arguments in (("-h",), ("S:x", "-h", "--bogus")):
            with self.subTest(arguments=arguments):
                done = self.run_vesk(*arguments, env=env)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, helped, b""))
        self.assertEqual(self.run_vesk("-V", env=env).stdout,
                         self.run_vesk("--version", env=env).stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), ["logs"])
        self.assertEqual(self.run_logs(), [])

    def test_source_named_like_an_option(self):
        self.write("--x", b"b\nb\n")
        for arguments in (("S:--x", "D:out.acl"), ("--", "S:--x", "D:out.acl")):
            with self.subTest(arguments=arguments):
                done = self.run_vesk(*arguments, env=environment_without_display())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assert_destination("out.acl", [b"b"])



class HeadlessOptions(WorkDirTestCase):
    def setUp(self):
        super().setUp()
        self.write("list.acl", LIST)

    def run_headless(self, *arguments, status=0):
        done = self.run_vesk(*arguments, env=environment_without_display())
        self.assertEqual(done.returncode, status, done.stderr)
        return done

    def test_stats_count_the_run_field_by_field(self):
        done = self.run_headless("S:list.acl", "D:out.acl", "RL", "--stats")
        warning, stats = done.stderr.splitlines()
        self.assertIn(b"overflow", warning)
        self.assertEqual(done.stdout, b"")
        fields = json.loads(stats)
        self.assertIsInstance(fields.pop("seconds"), float)
        self.assertGreater(fields.pop("peak_memory_bytes"), 100000)
        self.assertEqual(fields, {
            "source": "list.acl", "destination": "out.acl", "policy": "ReplaceLast",
            "lines_read": 7, "kept": 5, "duplicates": 2, "removed": 0, "ignored": 1, "split": 1,
            "bytes_read": len(LIST), "bytes_written": len(self.read("out.acl"))})
        self.assert_destination("out.acl", KEPT)

    def test_stats_into_a_file_or_standard_output(self):
        self.run_headless("S:list.acl", "D:out.acl", "--stats=stats.json")
        into_file = json.loads(self.read("stats.json"))
        done = self.run_headless("S:list.acl", "D:-", "--stats=-")
        written, stats = done.stdout.rsplit(b"\n", 2)[0:2]
        self.assertEqual(json.loads(stats)["bytes_written"], len(written) + 1)
        self.assertEqual(json.loads(stats)["lines_read"], into_file["lines_read"])
        self.assertNotIn(b"{", done.stderr)

    def test_stats_of_an_odd_path_are_still_json(self):
        name = "l\u00e4st \"1\"\\\t.acl"
        raw = name.encode() + b"\xff"
        with open(os.path.join(self.dir.encode(), raw), "wb") as f:
            f.write(b"a\n")
        done = self.run_headless(b"S:" + raw, "D:out.acl", "--stats")
        self.assertEqual(json.loads(done.stderr)["source"], name + "\ufffd")

    def test_stats_are_not_written_when_the_run_or_they_fail(self):
        failed = self.run_headless("S:missing.acl", "D:out.acl", "--stats", status=1)
        self.assertEqual(failed.stderr, b"vesk: missing.acl: No such file or directory\n")
        unwritable = self.run_headless("S:list.acl", "D:out.acl", "--stats=no/such.json",
                                       status=1)
        self.assertTrue(unwritable.stderr.endswith(b"vesk: no/such.json: No such file or directory\n"),
                        unwritable.stderr)
        self.assert_destination("out.acl", KEPT)

    def test_no_banner_changes_the_destination_only(self):
        self.run_headless("S:list.acl", "D:plain.acl", "--no-log")
        banner = self.read("plain.acl").split(b"\n")[0]
        self.write("list.acl", banner + b"\n" + LIST)
        # The ignore prefix ";", so that the banner's "##" is compared.
        self.run_headless("S:list.acl", "D:plain.acl", "I:;")
        plain_log = self.run_log_text()
        os.remove(self.run_logs()[0])
        self.run_headless("S:list.acl", "D:bare.acl", "I:;", "--no-banner")
        self.assertEqual(self.read("bare.acl"), b"\n".join([banner] + KEPT) + b"\n",
                         "without the banner, the list's banner line is no duplicate")
        self.assert_destination("plain.acl", KEPT)
        dropped_banner = b"Skiping dublicate line 2 : " + banner
        self.assertEqual(log_entries(self.run_log_text()),
                         [entry for entry in log_entries(plain_log.replace(b"plain", b"bare"))
                          if not entry.startswith(dropped_banner)],
                         "the lines keep their numbers")

    def test_no_log_needs_no_logs_directory(self):
        os.rmdir(self.path("logs"))
        done = self.run_headless("S:list.acl", "D:out.acl", "--no-log")
        self.assertEqual(done.stderr.count(b"\n"), 1, "the overflow warning only")
        self.assert_destination("out.acl", KEPT)
        self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "out.acl"])

    def test_log_goes_to_the_path_and_is_appended_to(self):
        os.rmdir(self.path("logs"))
        self.run_headless("S:list.acl", "D:out.acl", "--log=run.log")
        self.run_headless("S:list.acl", "D:out.acl", "--log", "run.log", "RL")
        entries = log_entries(self.read("run.log"))
        self.assertEqual(entries.count(b"Finish parsing proccess: OK"), 2)
        self.assertIn(b"Option ReplaceLast : ENABLED", entries)
        self.assertIn(b"Skiping dublicate line 5 : alpha -> alpha", entries)
        self.assertFalse(os.path.exists(self.path("logs")))
        failed = self.run_headless("S:list.acl", "D:other.acl", "--log=no/such.log", status=1)
        self.assertTrue(failed.stderr.endswith(b"vesk: no/such.log: No such file or directory\n"),
                        failed.stderr)
        self.assertFalse(os.path.exists(self.path("other.acl")))

    def test_dry_run_leaves_the_destination_and_writes_stats_and_log(self):
        self.write("out.acl", b"precious\n")
        done = self.run_headless("S:list.acl", "D:out.acl", "--dry-run", "--stats=-")
        self.assertEqual(self.read("out.acl"), b"precious\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "logs", "out.acl"])
        self.assertEqual(json.loads(done.stdout)["kept"], 5)
        self.assertIn(b"Skiping dublicate line 5 : alpha -> alpha", self.run_log_text())
        to_stdout = self.run_headless("S:list.acl", "D:-", "--dry-run", "--no-log")
        self.assertEqual(to_stdout.stdout, b"")

    def test_quiet_run_off_a_terminal_says_what_it_must(self):
        done = self.run_headless("S:list.acl", "D:out.acl", "--quiet")
        self.assertIn(b"overflow", done.stderr, "--quiet keeps the warnings")


class MistakesThatNoLongerPassInSilence(WorkDirTestCase):
    def test_arguments_that_match_nothing_are_named_and_the_run_goes_on(self):
        self.write("banned.acl", b"a\na\n")
        done = self.run_vesk("banned.acl", "out.acl", "s:x", "--", "-h",
                             env=environment_without_display())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"".join(
            b"vesk: ignoring argument '%s': it is none of S:, D:, I:, F:, RL\n" % argument
            for argument in (b"banned.acl", b"out.acl", b"s:x", b"-h")))
        self.assert_destination("tamen.acl", [b"a"])

    def test_filter_file_that_cannot_be_read_is_named_and_the_standard_one_used(self):
        self.write("list.acl", b"a;1\na;2\n")
        self.write("vesk.ini", b";\n")
        os.mkdir(self.path("folder.ini"))
        for name, reason in ((b"typo.ini", b"No such file or directory"),
                             (b"folder.ini", b"Is a directory")):
            with self.subTest(filter=name):
                done = self.run_vesk("S:list.acl", "D:out.acl", b"F:" + name,
                                     env=environment_without_display())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr,
                                 b"vesk: %s: %s; using the standard filter\n" % (name, reason))
                self.assert_destination("out.acl", [b"a;1"])

    def test_standard_filter_file_missing_stays_silent(self):
        self.write("list.acl", b"a\n")
        for arguments in (("S:list.acl",), ("S:list.acl", "F:"), ("S:list.acl", "F:vesk.ini")):
            with self.subTest(arguments=arguments):
                done = self.run_vesk(*arguments, env=environment_without_display())
                self.assertEqual((done.returncode, done.stderr), (0, b""))


if __name__ == "__main__":
    unittest.main()
