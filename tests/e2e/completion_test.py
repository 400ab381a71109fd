"""The bash completion, loaded in bash as bash-completion loads it, and every option of --help
in it, in the manual page and in the README."""

import os
import re
import shutil
import subprocess
import unittest

from vesk_e2e import VESK, WorkDirTestCase, environment_without_display

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
COMPLETION = os.path.join(SOURCE_DIR, "packaging", "vesk.bash-completion")


def help_options():
    """The long options that --help lists, without their values."""
    shown = subprocess.run([VESK, "--help"], capture_output=True, text=True,
                           env=environment_without_display()).stdout
    return re.findall(r"^ +(?:-\w, )?--([a-z-]+)", shown, re.MULTILINE)


@unittest.skipIf(shutil.which("bash") is None, "no bash here")
class BashCompletion(WorkDirTestCase):
    def complete(self, line):
        """What the completion offers for `line`, the cursor at its end."""
        script = ('source "$1"; COMP_LINE=$2; COMP_POINT=${#COMP_LINE}; _vesk; '
                  'printf "%s\\n" "${COMPREPLY[@]}"')
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash",
                               COMPLETION, line], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(done.stderr, "")
        return sorted(filter(None, done.stdout.split("\n")))

    def test_options_prefixes_and_paths(self):
        self.write("list.acl", b"")
        self.write("my list.acl", b"")
        os.mkdir(self.path("rules"))
        cases = {
            "vesk --st": ["--stats", "--stats="],
            "vesk --no-": ["--no-banner", "--no-log"],
            "vesk ": ["D:", "F:", "I:", "RL", "S:"],
            "vesk S:li": ["list.acl"],  # bash keeps "S:" and replaces what follows it
            "vesk D:ru": ["rules/"],
            "vesk F:rules/": [],
            "vesk --log=my": ["my\\ list.acl"],
            "vesk --remove my": ["my\\ list.acl"],
            "vesk --quiet R": ["RL"],
            "vesk I:": [],
            "vesk -- --e": [],
        }
        for line, expected in cases.items():
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), expected)

    def test_every_option_of_help(self):
        offered = {word.rstrip("=")[2:] for word in self.complete("vesk --")} - {""}
        self.assertEqual(offered, set(help_options()))


class OptionsDocumented(unittest.TestCase):
    def test_every_option_of_help_is_in_the_manual_and_the_readme(self):
        with open(os.path.join(SOURCE_DIR, "docs", "vesk.1.in")) as f:
            manual = f.read()
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            readme = f.read()
        options = help_options()
        self.assertIn("stats", options)
        for option in options:
            with self.subTest(option=option):
                entry = r"^\.B[IR]? \\-\\-" + re.escape(option.replace("-", "\\-")) + r"\b"
                self.assertTrue(re.search(entry, manual, re.MULTILINE), "not in the manual")
                self.assertIn("--" + option, readme, "not in the README")


if __name__ == "__main__":
    unittest.main()
