"""Takes the README's picture of the dialog: vesk under a private X server, as a PNG in which
the pixels outside the window's shape are transparent.

    python3 tools/take_screenshot.py build/vesk docs/dialog.png
"""

import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from x_server import XServer  # noqa: E402

SKIN = os.path.join(ROOT, "res", "skin.bmp")
KEY_COLOUR = (102, 51, 51)


def skin_inside():
    """Whether each pixel of the skin lies inside the window: rows of booleans, top row first."""
    with open(SKIN, "rb") as f:
        bmp = f.read()
    bits, = struct.unpack("<I", bmp[10:14])
    width, height = struct.unpack("<ii", bmp[18:26])
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height):
        row = bmp[bits + (height - 1 - y) * stride:]
        rows.append([(row[3 * x + 2], row[3 * x + 1], row[3 * x]) != KEY_COLOUR
                     for x in range(width)])
    return rows


def png_rgba(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(value for pixel in row for value in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main(vesk, output):
    inside = skin_inside()
    size = (len(inside[0]), len(inside))
    x_server = XServer()
    work = tempfile.mkdtemp(prefix="vesk-screenshot-")
    dialog = subprocess.Popen([os.path.abspath(vesk)], cwd=work, env=x_server.env)
    try:
        window = x_server.find_window("vesk", size)
        left, top, _, _ = x_server.window_geometry(window)
        time.sleep(1)  # the controls draw after the first paint
        shot = x_server.screenshot()
        rows = [[shot.pixel(left + x, top + y) + ((255,) if inside[y][x] else (0,))
                 for x in range(size[0])] for y in range(size[1])]
        with open(output, "wb") as f:
            f.write(png_rgba(rows))
    finally:
        dialog.kill()
        dialog.wait()
        x_server.stop()
        os.rmdir(work)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: take_screenshot.py VESK OUTPUT.png")
    main(sys.argv[1], sys.argv[2])
