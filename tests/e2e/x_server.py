"""A private X server (Xvfb) for a test, and what the test does in it: find, look at, type into
and drag windows (xdotool, xwd)."""

import os
import shutil
import struct
import subprocess
import time


class XServer:
    """Xvfb on a display number of its own choosing; stopped by stop()."""

    def __init__(self, width=1024, height=768):
        for tool in ("Xvfb", "xdotool", "xwd"):
            if shutil.which(tool) is None:
                raise RuntimeError(tool + " is missing: run scripts/setup")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            # -noreset: a server resets when its last client leaves (a test's xdotool, a probe of
            # the socket), and a program that connects while it resets is turned away.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        self.env["DISPLAY"] = self.display

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *map(str, arguments)], env=self.env, check=True,
                              capture_output=True, timeout=20).stdout.decode()

    def find_window(self, name, size, process, timeout=30):
        """The id of the visible window called `name` whose size is `size`, which `process`
        shows. A program that ends first fails the search at once, with what it said; a
        window that does not come says which windows of that name there were."""
        deadline = time.monotonic() + timeout
        seen = {}
        while time.monotonic() < deadline:
            if process.poll() is not None:
                raise AssertionError("the program ended with status %d before its window came: %r"
                                     % (process.returncode, process.communicate()[1].decode()))
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                                   env=self.env, capture_output=True).stdout.decode().split()
            for window in found:
                seen[window] = self.window_geometry(window)[2:]
                if seen[window] == size:
                    return window
            time.sleep(0.05)
        raise AssertionError("no window %r of size %r in %d s; sizes seen: %r"
                             % (name, size, timeout, seen))

    def window_geometry(self, window):
        values = dict(line.split("=") for line in
                      self.xdotool("getwindowgeometry", "--shell", window).split())
        return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))

    def screenshot(self):
        return Screenshot(subprocess.run(["xwd", "-root", "-silent"], env=self.env, check=True,
                                         capture_output=True, timeout=20).stdout)


class Screenshot:
    """The root window as X's window dump format holds it (ZPixmap, 24 or 32 bits per pixel)."""

    def __init__(self, dump):
        header = struct.unpack(">25I", dump[:100])
        header_size, width, height = header[0], header[4], header[5]
        self.byte_order, bits_per_pixel, self.bytes_per_line = header[7], header[11], header[12]
        masks, colour_count = header[14:17], header[19]
        self.width, self.height = width, height
        self.bytes_per_pixel = bits_per_pixel // 8
        self.shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
        self.pixels = dump[header_size + 12 * colour_count:]

    def pixel(self, x, y):
        at = y * self.bytes_per_line + x * self.bytes_per_pixel
        value = int.from_bytes(self.pixels[at:at + self.bytes_per_pixel],
                               "little" if self.byte_order == 0 else "big")
        return tuple((value >> shift) & 0xFF for shift in self.shifts)

    def png(self, left, top, width, height):
        """The rectangle as a PNG file's bytes."""
        import zlib
        rows = bytearray()
        for y in range(top, top + height):
            rows.append(0)
            for x in range(left, left + width):
                rows.extend(self.pixel(x, y))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data +
                    struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
        return (b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))
