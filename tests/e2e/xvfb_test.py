"""vesk in a real X server of the tests' own: the dialog worked with mouse and keys, its shape,
dragging, Esc, and a batch start under the same server that ends by itself."""

import json
import subprocess
import unittest

from vesk_e2e import VESK, WorkDirTestCase, wait_until
from x_server import XServer

SKIN_SIZE = (378, 210)
KEY_COLOUR = (102, 51, 51)
MESSAGE_BLUE = (0, 0, 128)
SOURCE_FIELD = (132, 27, 160, 24)  # in the window, in pixels
DESTINATION_FIELD = (132, 69, 160, 24)
RUN_BUTTON = (132, 180, 63, 30)


def centre(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


class InARealXServer(WorkDirTestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = XServer()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        super().setUp()
        self.write("list.acl", b"one\ntwo\none\n")
        self.write("vesk.ini", b";\n")

    def start_dialog(self, env=None):
        vesk = subprocess.Popen([VESK], cwd=self.dir, env=env or self.x.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        def stop():
            if vesk.poll() is None:
                vesk.kill()
            vesk.communicate()
        self.addCleanup(stop)
        window = self.x.find_window("vesk", SKIN_SIZE, vesk)
        left, top, _, _ = self.x.window_geometry(window)

        def fields_drawn():
            shot = self.x.screenshot()
            x, y, w, h = SOURCE_FIELD
            return all(shot.pixel(left + i, top + j) != MESSAGE_BLUE
                       for i in range(x, x + w, 2) for j in range(y, y + h))
        wait_until(fields_drawn, what="the controls over the skin's message")
        return vesk, window

    def click(self, window, point):
        left, top, _, _ = self.x.window_geometry(window)
        self.x.xdotool("mousemove", left + point[0], top + point[1])
        self.x.xdotool("click", 1)

    def type_into(self, window, field, text):
        self.click(window, centre(field))
        self.x.xdotool("key", "ctrl+a")
        self.x.xdotool("type", "--delay", 5, text)

    def test_interactive_run_shape_drag_and_esc(self):
        vesk, window = self.start_dialog()
        left, top, _, _ = self.x.window_geometry(window)
        self.assertEqual((left, top), (1024 // 2 - 189, 768 // 2 - 105), "centred")

        # The window has the skin's shape: key-coloured pixels are cut away.
        shot = self.x.screenshot()
        self.assertEqual(shot.pixel(left, top), (0, 0, 0), "the corner shows the root window")
        self.assertEqual(shot.pixel(left + 377, top + 20), (0, 0, 0), "beside the right edge")
        self.assertNotEqual(shot.pixel(left + 377, top + 80), (0, 0, 0), "a tab reaches the edge")
        for x in range(left, left + SKIN_SIZE[0]):
            for y in range(top, top + SKIN_SIZE[1]):
                self.assertNotEqual(shot.pixel(x, y), KEY_COLOUR)

        self.type_into(window, SOURCE_FIELD, "list.acl")
        self.type_into(window, DESTINATION_FIELD, "out.acl")
        self.click(window, centre(RUN_BUTTON))
        wait_until(lambda: self.run_logs() and b"Finish parsing proccess: OK" in self.run_log_text(),
                   what="the run's last entry")
        self.assert_destination("out.acl", [b"one", b"two"])
        self.assertIn(b"Skiping dublicate line 4 : one -> one", self.run_log_text())
        self.assertIsNone(vesk.poll(), "an interactive run leaves the dialog open")

        # Any point of the picture drags the window.
        self.x.xdotool("mousemove", left + 50, top + 120)
        self.x.xdotool("mousedown", 1)
        for step in range(1, 7):
            self.x.xdotool("mousemove", left + 50 + 5 * step, top + 120 + 4 * step)
        self.x.xdotool("mouseup", 1)
        wait_until(lambda: self.x.window_geometry(window)[:2] == (left + 30, top + 24),
                   what="the window to follow the drag")

        self.x.xdotool("key", "Escape")
        _, errors = vesk.communicate(timeout=10)
        self.assertEqual(vesk.returncode, 0)
        self.assertEqual(errors, b"")

    def test_the_platform_chosen_by_name_reaches_the_server(self):
        vesk, window = self.start_dialog(dict(self.x.env, QT_QPA_PLATFORM="xcb"))
        # Without a window manager the keys go to the window under the pointer.
        left, top, _, _ = self.x.window_geometry(window)
        self.x.xdotool("mousemove", left + 50, top + 120)
        self.x.xdotool("key", "Escape")
        _, errors = vesk.communicate(timeout=10)
        self.assertEqual((vesk.returncode, errors), (0, b""))

    def test_batch_start_ends_by_itself(self):
        done = subprocess.run([VESK, "S:list.acl", "D:batch.acl"], cwd=self.dir, env=self.x.env,
                              capture_output=True, timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_destination("batch.acl", [b"one", b"two"])

    def test_batch_start_honours_the_options(self):
        done = subprocess.run([VESK, "S:list.acl", "D:batch.acl", "--no-banner", "--log=my.log",
                               "--stats=stats.json"],
                              cwd=self.dir, env=self.x.env, capture_output=True, timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("batch.acl"), b"one\ntwo\n")
        self.assertEqual(json.loads(self.read("stats.json"))["duplicates"], 1)
        self.assertIn(b"Skiping dublicate line 4 : one -> one", self.read("my.log"))
        self.assertEqual(self.run_logs(), [])


if __name__ == "__main__":
    unittest.main()
