"""The destination beyond a regular file: devices, FIFOs, sockets and the standard streams are
written in place; an interrupted run leaves no temporary file and the destination as it was."""

import os
import signal
import socket
import subprocess
import threading
import unittest

from vesk_e2e import VESK, WorkDirTestCase, environment_without_display, wait_until


def numbered_lines(count, repeat_every):
    """`count` lines, every `repeat_every`-th a repeat of an earlier one; and the kept lines."""
    lines = [b"entry %d" % (i // 2 if i % repeat_every == 0 else i) for i in range(count)]
    return b"".join(line + b"\n" for line in lines), list(dict.fromkeys(lines))


class DestinationsWrittenInPlace(WorkDirTestCase):
    def setUp(self):
        super().setUp()
        self.list, self.kept = numbered_lines(20_000, 7)
        self.write("list.acl", self.list)

    def test_dash_and_dev_stdout_are_standard_output(self):
        # /dev/stdout is a link to /proc/self/fd/1, which only the system can follow to the pipe.
        for destination in ("-", "/dev/stdout"):
            with self.subTest(destination=destination):
                for log in self.run_logs():
                    os.remove(log)
                done = self.run_vesk("S:-", "D:" + destination, input=self.list,
                                     env=environment_without_display())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                self.assert_destination_content(done.stdout, self.kept)
                self.assertIn(b"settings:\nsource file:\t\t-\ndestination file:\t"
                              + destination.encode() + b"\n", self.run_log_text())
                self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "logs"])

    def test_fifo_gets_the_lines_in_order_under_both_policies(self):
        # Large enough that the kept lines would go out while the run goes on.
        big_list, kept = numbered_lines(900_000, 5)
        self.write("list.acl", big_list)
        os.mkfifo(self.path("out.fifo"))
        for policy in ([], ["RL"]):
            with self.subTest(policy=policy):
                received = []

                def read_all():
                    with open(self.path("out.fifo"), "rb") as fifo:
                        received.append(fifo.read())

                reader = threading.Thread(target=read_all, daemon=True)
                reader.start()
                done = self.run_vesk("S:list.acl", "D:out.fifo", *policy,
                                     env=environment_without_display(), timeout=60)
                reader.join(10)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(len(received), 1, "the FIFO was read to its end")
                self.assert_destination_content(received[0], kept)
                self.assertTrue(os.path.exists(self.path("out.fifo")))
                self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "logs", "out.fifo"])

    def test_socket_is_refused_and_stays(self):
        with socket.socket(socket.AF_UNIX) as listening:
            listening.bind(self.path("out.sock"))
            done = self.run_vesk("S:list.acl", "D:out.sock", env=environment_without_display())
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr, b"vesk: out.sock: No such device or address\n")
            self.assertEqual(sorted(os.listdir(self.dir)), ["list.acl", "logs", "out.sock"])

    def test_device_nodes_are_written_and_never_replaced(self):
        # In a tmpfs of its own, so that the nodes can be opened wherever /tmp is mounted nodev.
        os.mkdir(self.path("nodes"))
        done = self.run_with_private_mounts("""
            mount -t tmpfs tmpfs nodes && mknod nodes/null c 1 3 && mknod nodes/full c 1 7 &&
            ln -s null nodes/link || exit 99
            for destination in nodes/null nodes/link nodes/full; do
                "$1" S:list.acl "D:$destination" 2>&1
                echo "$destination $? $(stat -L -c %F $destination), $(stat -c %F $destination)"
            done
            ls -A nodes
            """, VESK)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode(), "\n".join([
            "nodes/null 0 character special file, character special file",
            "nodes/link 0 character special file, symbolic link",
            "vesk: nodes/full: No space left on device",
            "nodes/full 1 character special file, character special file",
            "full", "link", "null", ""]))

    def test_failure_half_way_reports_and_keeps_what_was_written(self):
        done = self.run_vesk("S:list.acl", "D:whole.acl", env=environment_without_display())
        self.assertEqual(done.returncode, 0, done.stderr)
        whole = self.read("whole.acl")
        os.mkdir(self.path("small"))
        done = self.run_with_private_mounts("""
            mount -t tmpfs -o size=64k tmpfs small || exit 99
            "$1" S:list.acl D:- >small/out 2>stderr.txt
            echo $? >status.txt
            cp small/out written.acl
            """, VESK)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("status.txt"), b"1\n")
        self.assertEqual(self.read("stderr.txt"), b"vesk: -: No space left on device\n")
        written = self.read("written.acl")
        self.assertTrue(0 < len(written) < len(whole), len(written))
        self.assertEqual(written, whole[:len(written)])


    def test_reader_that_goes_away_ends_a_stream_quietly_and_fails_a_fifo(self):
        # Standard output ends as the tools of a pipeline do: no word, 128 + SIGPIPE. A FIFO
        # named as the destination is a file that could not be written: it says so.
        os.mkfifo(self.path("out.fifo"))
        for destination, status, message in (("-", 141, b""), ("/dev/stdout", 141, b""),
                                             ("out.fifo", 1, b"vesk: out.fifo: Broken pipe\n")):
            with self.subTest(destination=destination):
                for log in self.run_logs():
                    os.remove(log)
                vesk = subprocess.Popen([VESK, "S:list.acl", "D:" + destination], cwd=self.dir,
                                        env=environment_without_display(), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                try:
                    if destination == "out.fifo":
                        with open(self.path("out.fifo"), "rb") as fifo:
                            self.assertEqual(len(fifo.read(100)), 100)
                    else:
                        self.assertEqual(len(vesk.stdout.read(100)), 100)
                        vesk.stdout.close()  # far more than the pipe holds is still to come
                    _, errors = vesk.communicate(timeout=20)
                finally:
                    vesk.kill()
                self.assertEqual((vesk.returncode, errors), (status, message))
                log = self.run_log_text()
                self.assertNotIn(b"Finish", log)
                self.assertNotIn(b"\0", log)
                self.assertTrue(log.endswith(b"\n"), "the log holds whole entries")


class StandardStreams(WorkDirTestCase):
    """Streams that the program was started without, and the system's names of the streams."""

    def setUp(self):
        super().setUp()
        # A line too long for the reader, whose warning goes to standard error.
        self.write("list.acl", b"alpha\n" + b"x" * 3000 + b"\nalpha\n")

    def run_in_shell(self, script, *arguments):
        return subprocess.run(["sh", "-c", script, "sh", VESK, *arguments], cwd=self.dir,
                              env=environment_without_display(), capture_output=True, timeout=20)

    def test_a_closed_stream_that_the_run_needs_is_an_error(self):
        for redirection, argument, message in (
                (">&-", "D:-", b"standard output"), (">&-", "D:/dev/stdout", b"standard output"),
                ("<&-", "S:-", b"standard input"), ("<&-", "S:/dev/fd/0", b"standard input")):
            with self.subTest(redirection=redirection, argument=argument):
                other = "D:out.acl" if argument.startswith("S:") else "S:list.acl"
                done = self.run_in_shell('"$1" "$2" "$3" %s 2>errors.txt; echo $?' % redirection,
                                         argument, other)
                self.assertEqual(done.stdout, b"1\n")
                self.assertEqual(self.read("errors.txt"), b"vesk: " + message + b" is closed\n")
                self.assertEqual(self.run_logs(), [])
                self.assertEqual(sorted(os.listdir(self.dir)), ["errors.txt", "list.acl", "logs"])

    def test_no_file_takes_the_number_of_a_closed_stream(self):
        # With standard input and error closed, the log would be descriptor 0 and the
        # destination's temporary file descriptor 2, which would get the warning.
        for closing in ("<&-", ">&-", "2>&-", "<&- 2>&-", "<&- >&- 2>&-"):
            with self.subTest(closing=closing):
                for log in self.run_logs():
                    os.remove(log)
                done = self.run_in_shell('"$1" S:list.acl D:out.acl %s' % closing)
                self.assertEqual(done.returncode, 0, done.stderr)
                log = self.run_log_text()
                self.assertNotIn(b"Warning", log)
                self.assertTrue(log.endswith(b"Finish parsing proccess: OK\n"), log)
                self.assert_destination("out.acl", [b"alpha", b"x" * 2047, b"x" * 953])

    def test_the_systems_names_of_the_streams_are_the_streams(self):
        # Opened by name, they would be the file behind the stream, from its start: a
        # destination appended to would be replaced, a source read on would be read again.
        self.write("list.acl", b"alpha\nbeta\nalpha\n")
        for name in ("/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"):
            with self.subTest(destination=name):
                self.write("collected", b"earlier\n")
                done = self.run_in_shell('{ echo header; "$1" S:list.acl "D:$2"; } >>collected',
                                         name)
                self.assertEqual(done.returncode, 0, done.stderr)
                collected = self.read("collected")
                self.assertTrue(collected.startswith(b"earlier\nheader\n"), collected)
                self.assert_destination_content(collected[len(b"earlier\nheader\n"):],
                                                [b"alpha", b"beta"])
        for name in ("/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"):
            with self.subTest(source=name):
                done = self.run_in_shell('{ read first; exec "$1" "S:$2" D:out.acl; } <list.acl',
                                         name)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assert_destination("out.acl", [b"beta", b"alpha"])


class InterruptedRuns(WorkDirTestCase):
    def test_signal_removes_the_temporary_file_and_keeps_destination_and_log(self):
        # Reading a FIFO that is never closed keeps the run waiting half-way, with a temporary
        # file of several megabytes beside the destination.
        source, _ = numbered_lines(800_000, 1000)
        os.mkfifo(self.path("source.fifo"))
        self.write("out.acl", b"old\n")
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                for log in self.run_logs():
                    os.remove(log)
                vesk = subprocess.Popen([VESK, "S:source.fifo", "D:out.acl"], cwd=self.dir,
                                        env=environment_without_display(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                feed = os.open(self.path("source.fifo"), os.O_RDWR)  # so that it never ends
                try:
                    feeder = threading.Thread(target=os.write, args=(feed, source), daemon=True)
                    feeder.start()
                    feeder.join(20)
                    temporary = lambda: [name for name in os.listdir(self.dir)
                                         if name.startswith(".out.acl.vesk-")]
                    wait_until(lambda: temporary()
                               and os.path.getsize(self.path(temporary()[0])) > 0,
                               timeout=20, what="kept lines in the temporary file")
                    vesk.send_signal(number)
                    _, errors = vesk.communicate(timeout=10)
                finally:
                    vesk.kill()
                    os.close(feed)
                self.assertEqual(vesk.returncode, 128 + number)
                self.assertEqual(errors, b"vesk: interrupted\n")
                self.assertEqual(sorted(os.listdir(self.dir)), ["logs", "out.acl", "source.fifo"])
                self.assertEqual(self.read("out.acl"), b"old\n")
                log = self.run_log_text()
                self.assertIn(b"Starting parsing proccess...\n", log)
                self.assertIn(b"Skiping dublicate line 1002 : entry 500 -> entry 500\n", log)
                self.assertNotIn(b"Finish", log)


if __name__ == "__main__":
    unittest.main()
