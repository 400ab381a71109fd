"""The README's worked examples, run as they stand with the real binary, so that they stay true.

An example is a set of fenced blocks, each after a comment that names the example and says what
the block is:
    <!-- example NAME: file PATH -->     the block is a file to write before the run
    <!-- example NAME: run -->           shell commands, run by bash in the example's directory
    <!-- example NAME: kept PATH -->     the lines of PATH after its two banner lines
    <!-- example NAME: log -->           run-log lines, each found in the log in this order, with
                                         MM-DD-YYYY HH-MM in place of the time stamp
"""

import glob
import os
import re
import subprocess
import tempfile
import unittest

from vesk_e2e import VESK, WorkDirTestCase, environment_without_display

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
MARKED_BLOCK = re.compile(r"<!-- example (\S+): (file|run|kept|log)(?: (\S+))? -->\n"
                          r"```[^\n]*\n(.*?)```", re.S)
STAMP = re.compile(rb"^\d\d-\d\d-\d{4} \d\d-\d\d ", re.M)


def readme_examples():
    """The examples of the README by name, each a list of (kind, path, text) in README order."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    examples = {}
    for name, kind, path, body in MARKED_BLOCK.findall(text):
        examples.setdefault(name, []).append((kind, path, body.encode()))
    return examples


class ReadmeExamples(WorkDirTestCase):
    def setUp(self):
        super().setUp()
        # "vesk" in the examples' commands is the binary under test.
        self.bin_dir = tempfile.mkdtemp(prefix="vesk-bin-", dir=self.dir)
        os.symlink(os.path.abspath(VESK), os.path.join(self.bin_dir, "vesk"))

    def test_readme_has_its_examples(self):
        examples = readme_examples()
        for name in ("trim-only", "reason-after-address", "latest-reason", "scheme-and-www",
                     "case", "streams"):
            self.assertIn(name, sorted(examples))
        for name, blocks in examples.items():
            kinds = [kind for kind, _, _ in blocks]
            self.assertIn("run", kinds, name)
            self.assertTrue({"kept", "log"} & set(kinds), name + " checks nothing")

    def test_readme_examples_do_what_the_readme_says(self):
        env = environment_without_display(PATH=self.bin_dir + os.pathsep + os.environ["PATH"])
        for name, blocks in readme_examples().items():
            with self.subTest(example=name):
                work = tempfile.mkdtemp(prefix=name + "-", dir=self.dir)
                os.mkdir(os.path.join(work, "logs"))
                for kind, path, text in blocks:
                    if kind == "file":
                        with open(os.path.join(work, path), "wb") as f:
                            f.write(text)
                    elif kind == "run":
                        done = subprocess.run(["bash", "-e", "-c", text.decode()], cwd=work,
                                              env=env, capture_output=True, timeout=20)
                        self.assertEqual(done.returncode, 0, done.stderr)
                    elif kind == "kept":
                        with open(os.path.join(work, path), "rb") as f:
                            lines = f.read().split(b"\n")
                        self.assertEqual(lines[2:], text.split(b"\n"), path)
                    else:
                        self.assert_log_has(work, text)

    def assert_log_has(self, work, expected):
        log = b""
        for entry in sorted(glob.glob("*.log", root_dir=os.path.join(work, "logs"))):
            with open(os.path.join(work, "logs", entry), "rb") as f:
                log += f.read()
        lines = STAMP.sub(b"MM-DD-YYYY HH-MM ", log).split(b"\n")
        position = 0
        for wanted in expected.rstrip(b"\n").split(b"\n"):
            self.assertIn(wanted, lines[position:], b"\n".join(lines).decode())
            position = lines.index(wanted, position) + 1


if __name__ == "__main__":
    unittest.main()
