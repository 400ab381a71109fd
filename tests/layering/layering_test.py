"""The layers: the engine and the OS layer know no window, the OS layer knows no engine, and the
program needs no Qt library."""

import os
import re
import subprocess
import unittest

SOURCE = os.environ.get("VESK_SOURCE_DIR", "")
VESK = os.environ.get("VESK_BINARY", "")
INCLUDE = re.compile(rb'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
QT_HEADER = re.compile(r"^(Q[A-Z]\w*|Qt\w*/.*|q\w+\.h)$")  # <QWidget>, <QtCore/QFile>, <qglobal.h>


def sources(directory, skip=()):
    for root, dirs, files in os.walk(os.path.join(SOURCE, directory)):
        dirs[:] = [d for d in dirs if os.path.join(root, d) not in skip]
        for name in files:
            if name.endswith((".h", ".cpp", ".in")):
                yield os.path.join(root, name)


def includes(path):
    with open(path, "rb") as f:
        return [m.decode() for m in INCLUDE.findall(f.read())]


def forbidden_includes(directory, forbidden, skip=()):
    """The includes of the sources under `directory` that `forbidden` refuses, as "path: header"."""
    return ["%s: %s" % (os.path.relpath(path, SOURCE), header)
            for path in sources(directory, skip) for header in includes(path) if forbidden(header)]


class Layering(unittest.TestCase):
    def test_engine_and_platform_include_no_qt_and_nothing_of_the_front_end(self):
        def of_a_window(header):
            return bool(QT_HEADER.search(header)) or header.startswith(
                ("ui/", "res/", "platform/gui/"))

        gui = os.path.join(SOURCE, "platform", "gui")
        found = (forbidden_includes("engine", of_a_window)
                 + forbidden_includes("platform", of_a_window, skip=(gui,)))
        self.assertEqual(found, [])

    def test_platform_includes_nothing_of_the_engine(self):
        self.assertEqual(forbidden_includes("platform", lambda h: h.startswith("engine/")), [])

    def test_front_end_includes_no_qt_header(self):
        self.assertEqual(forbidden_includes("ui", lambda h: bool(QT_HEADER.search(h))), [])

    def test_program_needs_no_qt_library(self):
        dynamic = subprocess.run(["readelf", "--dynamic", VESK], check=True, capture_output=True,
                                 text=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
        self.assertTrue(needed, dynamic)
        self.assertEqual([library for library in needed if "Qt" in library], [])


if __name__ == "__main__":
    unittest.main()
