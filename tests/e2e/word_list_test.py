"""The options for word lists, --exact, --ignore-case, --remove and --duplicates, against awk,
which compares lines as they are."""

import subprocess
import unittest

from vesk_e2e import WorkDirTestCase, environment_without_display

# Awk's key for a line: under --exact the line itself; without it as the line reader (records
# between runs of CR and LF) and the trimming of blanks make it. The removal lists come before
# the source, so a line is dropped when its key is in them or was seen before.
EXACT_KEY = "k = $0"
CLASSIC_KEY = 'k = $0; sub(/^ +/, "", k); sub(/ +$/, "", k)'
KEPT = '{ %s } FILENAME != "list.acl" { rm[k]; next } !(k in rm) && !seen[k]++'
DROPPED = '{ %s } FILENAME != "list.acl" { rm[k]; next } (k in rm) || seen[k]++'

# For --exact: CR, NUL, empty lines, long lines and no line feed at the end. mawk's tolower stops
# at a NUL, so the lines whose case is ignored have none, and the classic lines are short.
EXACT_SOURCE = (b"abc\nabc\r\n\nabc\n\x00x\n\x00x\nabc \n  abc\nq\n\n" + b"w" * 5000 + b"\n" +
                b"w" * 5000 + b"\nlast")
CASE_SOURCE = b"Abc\nabc\r\n\nabc\n\rAbc \nabc \n  ABC\nq\nQ\r\nlast"
REMOVE = b"q\r\nzz\n"


class WordListOptions(WorkDirTestCase):
    def awk(self, program, *files):
        done = subprocess.run(["awk", program, *files], cwd=self.dir, capture_output=True,
                              env={"LC_ALL": "C"}, check=True)
        return done.stdout

    def test_options_keep_and_drop_the_lines_awk_does(self):
        self.write("remove.lst", REMOVE)
        folded = "; k = tolower(k)"
        cases = [
            (("--exact",), EXACT_SOURCE, EXACT_KEY, False),
            (("--exact", "--remove=remove.lst"), EXACT_SOURCE, EXACT_KEY, True),
            (("--exact", "--ignore-case"), CASE_SOURCE, EXACT_KEY + folded, False),
            (("--exact", "--ignore-case", "--remove", "remove.lst"), CASE_SOURCE,
             EXACT_KEY + folded, True),
            (("--ignore-case",), CASE_SOURCE, CLASSIC_KEY + folded, False),
            (("--ignore-case", "--remove=remove.lst"), CASE_SOURCE, CLASSIC_KEY + folded, True),
        ]
        for options, source, key, removing in cases:
            with self.subTest(options=options):
                self.write("list.acl", source)
                files = ["remove.lst"] if removing else []
                prefix = "" if "--exact" in options else 'BEGIN { RS = "[\\r\\n]+" } '
                done = self.run_vesk(*options, "--duplicates=dropped.lst", "S:list.acl",
                                     "D:out.acl", "F:", env=environment_without_display())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"", "no line is split, so no warning")
                kept = self.read("out.acl").split(b"\n", 2)[2]
                self.assertEqual(kept, self.awk(prefix + KEPT % key, *files, "list.acl"))
                self.assertEqual(self.read("dropped.lst"),
                                 self.awk(prefix + DROPPED % key, *files, "list.acl"))

    def test_exact_run_without_banner_and_log_is_awk_byte_for_byte(self):
        for source in (EXACT_SOURCE, EXACT_SOURCE + b"\n", b"", b"\n", b"x", b"\r\n\r\n"):
            with self.subTest(source=source[:40]):
                self.write("list.acl", source)
                done = self.run_vesk("--exact", "--no-banner", "--no-log", "S:list.acl",
                                     "D:out.acl", env=environment_without_display())
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertEqual(self.read("out.acl"), self.awk("!seen[$0]++", "list.acl"))
        self.assertEqual(self.run_logs(), [])

    def test_letters_beyond_ascii_fold_in_a_utf8_locale_only(self):
        self.write("list.acl", "Äpfel\näpfel\nΣΊΣΥΦΟΣ\nσίσυφος\nKELVIN\n\u212aelvin\n".encode())
        for locale, kept in (("C.UTF-8", ["Äpfel", "ΣΊΣΥΦΟΣ", "KELVIN"]),
                             ("C", ["Äpfel", "äpfel", "ΣΊΣΥΦΟΣ", "σίσυφος", "KELVIN",
                                    "\u212aelvin"])):
            with self.subTest(locale=locale):
                env = environment_without_display(LC_ALL=locale)
                done = self.run_vesk("--exact", "--ignore-case", "S:list.acl", "D:out.acl",
                                     env=env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assert_destination("out.acl", [line.encode() for line in kept])

    def test_dropped_lines_to_standard_output(self):
        self.write("list.acl", b"a\nb\na\nc\n")
        self.write("remove.lst", b"c\n")
        done = self.run_vesk("--exact", "--remove=remove.lst", "--duplicates=-", "S:list.acl",
                             "D:out.acl", env=environment_without_display())
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"a\nc\n", b""))
        self.assert_destination("out.acl", [b"a", b"b"])

    def test_unreadable_removal_list_fails_before_the_destination_is_touched(self):
        self.write("list.acl", b"a\n")
        self.write("out.acl", b"old\n")
        done = self.run_vesk("--remove=missing.lst", "S:list.acl", "D:out.acl",
                             env=environment_without_display())
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, b"vesk: missing.lst: No such file or directory\n")
        self.assertEqual(self.read("out.acl"), b"old\n")


if __name__ == "__main__":
    unittest.main()
