"""The options of a batch run, and the mistakes on the command line that stop the program
before it opens or writes anything."""

import os
import unittest

from vesk_e2e import WorkDirTestCase, environment_without_display

TRY_HELP = b"Try 'vesk --help' for more information.\n"


class CommandLineMistakes(WorkDirTestCase):
    def test_mistake_is_named_and_nothing_is_opened_or_written(self):
        self.write("list.acl", b"a\na\n")
        cases = [
            (("S:list.acl", "D:out.acl", "--bogus"), b"vesk: unknown option '--bogus'\n"),
            (("--exact=yes", "S:list.acl"), b"vesk: --exact: takes no value\n"),
            (("S:list.acl", "--remove"), b"vesk: --remove: missing value\n"),
            (("--log=-", "S:list.acl"), b"vesk: --log: invalid path '-'\n"),
            (("--bogus", "--help"), b"vesk: unknown option '--bogus'\n"),
        ]
        for arguments, complaint in cases:
            with self.subTest(arguments=arguments):
                done = self.run_vesk(*arguments, env=environment_without_display(), timeout=10)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr, complaint + TRY_HELP)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "logs"])
                self.assertEqual(self.run_logs(), [])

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


if __name__ == "__main__":
    unittest.main()
