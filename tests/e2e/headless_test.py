"""vesk without a display: batch runs headless, and the starts that cannot work."""

import os
import shutil
import signal
import subprocess
import threading
import unittest

from vesk_e2e import (VESK, WorkDirTestCase, built_with_address_sanitizer,
                      environment_without_display, wait_until)

LIST = b"alpha\nbeta\n# keep me\nalpha\ngamma \ngamma\n# keep me\nbeta;old\n"
KEPT = [b"alpha", b"beta", b"# keep me", b"gamma ", b"# keep me"]  # with the cut marker ";"


def unused_display():
    """A display number that no X server serves here."""
    number = 90
    while os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
        number += 1
    return ":%d" % number


class HeadlessBatch(WorkDirTestCase):
    def setUp(self):
        super().setUp()
        self.write("list.acl", LIST)
        self.write("rules.ini", b";\n")

    def test_batch_run_without_display_writes_destination_and_log(self):
        for env in (environment_without_display(),
                    environment_without_display(DISPLAY=unused_display())):
            with self.subTest(display=env.get("DISPLAY")):
                for log in self.run_logs():
                    os.remove(log)
                done = self.run_vesk("S:list.acl", "D:out.acl", "F:rules.ini", env=env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"", "nothing but the run's own reports")
                self.assertEqual(done.stdout, b"")
                self.assert_destination("out.acl", KEPT)
                log = self.run_log_text()
                self.assertIn(b"Reading filter file (rules.ini).", log)
                self.assertIn(b"Skiping dublicate line 5 : alpha -> alpha", log)
                self.assertIn(b"Skiping dublicate line 9 : beta;old -> beta", log)
                self.assertTrue(log.endswith(b" Finish parsing proccess: OK\n"), log)

    def test_replace_last_and_an_argument_qt_would_take(self):
        # "-reverse" matches no prefix: it only starts batch mode, with the default fields.
        self.write("banned.acl", b"x\n x\n")
        done = self.run_vesk("-reverse", "RL", "F:rules.ini", env=environment_without_display())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_destination("tamen.acl", [b" x"])
        self.assertIn(b"Option ReplaceLast : ENABLED", self.run_log_text())

    def test_overflow_warning_goes_to_stderr_and_the_run_goes_on(self):
        self.write("long.acl", b"x" * 3000 + b"\nnext\n")
        done = self.run_vesk("S:long.acl", "D:out.acl", "F:rules.ini",
                             env=environment_without_display())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr,
                         b"Warning !: m_pBuffer overflow in line 1 (line length over 2048 chars)\n")
        self.assert_destination("out.acl", [b"x" * 2047, b"x" * 953, b"next"])

    def test_failed_batch_run_reports_and_ends_with_status_1(self):
        os.rmdir(self.path("logs"))
        done = self.run_vesk("S:list.acl", "D:out.acl", env=environment_without_display(),
                             timeout=10)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr,
                         rb"^vesk: logs/\d\d-\d\d-\d{4} \d\d-\d\d\.log: No such file or directory "
                         rb"\(create the directory logs/ here: vesk writes its run log there\)\n$")
        self.assertFalse(os.path.exists(self.path("out.acl")))

    def test_exhausted_memory_ends_with_status_1_and_leaves_no_file(self):
        if built_with_address_sanitizer():
            self.skipTest("AddressSanitizer cannot run under an address-space limit")
        # Each rule makes every q four, so the line with a q outgrows any memory; with a source
        # of a megabyte or more its form is made on another thread.
        self.write("grow.ini", b"cut\n" + b"q==qqqq\n" * 20)
        for lines in (20000, 200000):
            with self.subTest(lines=lines):
                self.write("list.acl", b"".join(b"entry %d%s\n" % (i % 5000, b" q" if i == lines // 2
                                                                    else b"")
                                                 for i in range(lines)))
                done = subprocess.run(["sh", "-c", 'ulimit -v 1500000 && exec "$0" "$@"', VESK,
                                       "S:list.acl", "D:out.acl", "F:grow.ini"],
                                      cwd=self.dir, env=environment_without_display(),
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stderr, b"vesk: list.acl: out of memory\n")
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 ["grow.ini", "list.acl", "logs", "rules.ini"])


class HandedBackBatchRun(WorkDirTestCase):
    def test_a_run_the_window_module_hands_back_is_cleaned_up_on_a_signal(self):
        # The module was loaded, found no display, and the program runs the batch itself: its
        # own cleanup must still answer the signal.
        source = b"".join(b"entry %d\n" % (i // 2 if i % 1000 == 0 else i) for i in range(800_000))
        os.mkfifo(self.path("source.fifo"))
        for env in (environment_without_display(DISPLAY=unused_display()),
                    environment_without_display(QT_QPA_PLATFORM="nonesuch")):
            with self.subTest(env={k: env[k] for k in ("DISPLAY", "QT_QPA_PLATFORM") if k in env}):
                vesk = subprocess.Popen([VESK, "S:source.fifo", "D:out.acl"], cwd=self.dir,
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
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
                    vesk.send_signal(signal.SIGINT)
                    _, errors = vesk.communicate(timeout=10)
                finally:
                    vesk.kill()
                    os.close(feed)
                self.assertEqual((vesk.returncode, errors), (130, b"vesk: interrupted\n"))
                self.assertEqual(sorted(os.listdir(self.dir)), ["logs", "source.fifo"])


class SourceThatCannotBeOpened(WorkDirTestCase):
    """The run fails with the reason: status 1, the destination as it was, no temporary file."""

    def setUp(self):
        super().setUp()
        os.mkdir(self.path("folder.acl"))
        self.write("locked.acl", b"a\n")
        os.chmod(self.path("locked.acl"), 0)
        self.write("clean.acl", b"precious\n")

    def assert_failed_run(self, done, source, reason, destination, content):
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stderr, b"vesk: " + source + b": " + reason + b"\n")
        self.assertEqual(self.read(destination), content)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["clean.acl", "folder.acl", "locked.acl", "logs"], "no temporary file")
        log = self.run_log_text()
        self.assertTrue(log.endswith(b" Could not open Source file! Check file name or file "
                                     b"atribute files.\n"), log)
        self.assertNotIn(b"Finish parsing proccess", log)

    def test_each_reason_is_reported_and_the_destination_stays(self):
        cases = [(b"typo.acl", b"No such file or directory"),
                 (b"folder.acl", b"Is a directory")]
        if os.geteuid() != 0:  # root reads any file
            cases.append((b"locked.acl", b"Permission denied"))
        for source, reason in cases:
            with self.subTest(source=source):
                for log in self.run_logs():
                    os.remove(log)
                done = self.run_vesk(b"S:" + source, "D:clean.acl",
                                     env=environment_without_display(), timeout=10)
                self.assert_failed_run(done, source, reason, "clean.acl", b"precious\n")

    @unittest.skipIf(os.geteuid() == 0, "root reads any file")
    def test_unreadable_source_in_place_stays(self):
        done = self.run_vesk("S:locked.acl", "D:locked.acl", env=environment_without_display(),
                             timeout=10)
        os.chmod(self.path("locked.acl"), 0o600)
        self.assert_failed_run(done, b"locked.acl", b"Permission denied", "locked.acl", b"a\n")

    def test_default_source_missing_leaves_the_default_destination(self):
        # "I:#" sets the ignore prefix to its default: a batch run with the default fields.
        self.write("tamen.acl", b"precious\n")
        done = self.run_vesk("I:#", env=environment_without_display(), timeout=10)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, b"vesk: banned.acl: No such file or directory\n")
        self.assertEqual(self.read("tamen.acl"), b"precious\n")


class StartsThatCannotRun(WorkDirTestCase):
    def test_interactive_start_without_display_names_batch_mode_and_exits_2(self):
        for env in (environment_without_display(),
                    environment_without_display(DISPLAY=unused_display())):
            with self.subTest(display=env.get("DISPLAY")):
                done = self.run_vesk(env=env, timeout=10)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                self.assertIn(b"batch mode", done.stderr)
                self.assertEqual(self.run_logs(), [])

    def test_a_qt_platform_that_cannot_start_sends_a_batch_run_headless(self):
        # Qt would end the process (status 134) for each of these.
        unused = unused_display()
        cases = [
            ("wayland", {}, rb"wayland: (Qt has no platform plugin 'wayland'|cannot connect to "
                            rb"the Wayland compositor at [^ ]*/wayland-0 \(No such file)"),
            ("nonesuch", {}, rb"nonesuch: Qt has no platform plugin 'nonesuch'"),
            ("xcb", {}, rb"xcb: DISPLAY is not set"),
            ("xcb", {"DISPLAY": unused},
             rb"xcb: cannot connect to the X display " + unused.encode() + rb" \("),
        ]
        self.write("list.acl", b"a\na\n")
        for platform, extra, why in cases:
            env = environment_without_display(QT_QPA_PLATFORM=platform, XDG_RUNTIME_DIR=self.dir,
                                              **extra)
            with self.subTest(platform=platform, **extra):
                for log in self.run_logs():
                    os.remove(log)
                batch = self.run_vesk("S:list.acl", "D:out.acl", env=env)
                self.assertEqual((batch.returncode, batch.stderr), (0, b""))
                self.assert_destination("out.acl", [b"a"])
                dialog = self.run_vesk(env=env)
                self.assertEqual(dialog.returncode, 2)
                self.assertRegex(dialog.stderr, rb"^vesk: no display to show the dialog on \(" +
                                 why + rb"[^\n]*\); give arguments to run in batch mode "
                                       rb"\(vesk --help\)\n$")

    def test_help_and_version_print_and_start_no_run(self):
        env = environment_without_display()
        helped = self.run_vesk("--help", env=env)
        self.assertEqual(helped.returncode, 0)
        for text in (b"S:", b"D:", b"I:", b"F:", b"RL", b'"banned.acl"', b'"tamen.acl"',
                     b'"tamenka-vulotra.acl"', b'"vesk.ini"', b"logs/", b"batch mode"):
            self.assertIn(text, helped.stdout)
        versioned = self.run_vesk("--version", env=env)
        self.assertEqual(versioned.returncode, 0)
        self.assertEqual(versioned.stdout,
                         b"vesk 1.0.0.2\ncheck and manipulating internal data of file\n")
        self.assertEqual(self.run_logs(), [])
        self.assertFalse(os.path.exists(self.path("tamen.acl")))


class WindowModule(WorkDirTestCase):
    """The window module is looked for beside the program and in an installed layout, from the
    program's own path only."""

    def install(self, with_module, module_bytes=None):
        """Copies the program to prefix/bin/, and the module to prefix/lib/vesk/ when asked, or
        `module_bytes` in its place."""
        bin_dir = self.path("prefix/bin")
        os.makedirs(bin_dir, exist_ok=True)
        shutil.copy(VESK, bin_dir)
        module = os.path.join(os.path.dirname(VESK), "libvesk-gui.so")
        if with_module:
            os.makedirs(self.path("prefix/lib/vesk"), exist_ok=True)
            shutil.copy(module, self.path("prefix/lib/vesk"))
            if module_bytes is not None:
                self.write("prefix/lib/vesk/libvesk-gui.so", module_bytes)
        else:
            shutil.copy(module, self.dir)  # in the current directory, which is never searched
        return os.path.join(bin_dir, "vesk")

    def test_installed_program_finds_the_module_under_lib_vesk(self):
        vesk = self.install(with_module=True)
        self.write("list.acl", b"a\na\n")
        env = environment_without_display(DISPLAY=unused_display())
        batch = self.run_program(vesk, "S:list.acl", "D:out.acl", env=env)
        self.assertEqual(batch.returncode, 0, batch.stderr)
        self.assert_destination("out.acl", [b"a"])
        interactive = self.run_program(vesk, env=env)
        self.assertEqual(interactive.returncode, 2)
        self.assertIn(b"batch mode", interactive.stderr, "the module ran and found no display")

    def test_without_the_module_a_batch_run_goes_headless_and_the_dialog_says_it_needs_it(self):
        vesk = self.install(with_module=False)
        self.write("list.acl", b"a\na\n")
        for env in (environment_without_display(DISPLAY=unused_display(), LD_LIBRARY_PATH=self.dir),
                    environment_without_display(QT_QPA_PLATFORM="offscreen")):
            with self.subTest(env={k: env[k] for k in ("DISPLAY", "QT_QPA_PLATFORM") if k in env}):
                for log in self.run_logs():
                    os.remove(log)
                batch = self.run_program(vesk, "S:list.acl", "D:out.acl", env=env)
                self.assertEqual((batch.returncode, batch.stderr), (0, b""))
                self.assert_destination("out.acl", [b"a"])

                dialog = self.run_program(vesk, env=env)
                self.assertEqual(dialog.returncode, 2)
                self.assertEqual(dialog.stderr, b"vesk: the dialog needs the window module "
                                                b"libvesk-gui.so: No such file or directory\n")

    def test_a_module_that_is_there_but_cannot_be_loaded_is_one_line_and_status_2(self):
        with open(os.path.join(os.path.dirname(VESK), "libvesk-gui.so"), "rb") as f:
            module = f.read()
        with open(os.environ["VESK_OTHER_VERSION_MODULE"], "rb") as f:
            other_version = f.read()
        with open("/lib/x86_64-linux-gnu/libm.so.6" if os.path.exists(
                "/lib/x86_64-linux-gnu/libm.so.6") else "/lib/libm.so.6", "rb") as f:
            no_module = f.read()
        cases = [
            ("cut short", module[:len(module) // 2],
             rb"the file is cut short \(%d of its %d bytes\)" % (len(module) // 2, len(module))),
            ("cut inside its headers", module[:200], rb"the file is cut short \(200 of its \d+ "),
            ("of another version", other_version,
             rb"it is of version (\d+), the program of version (?!\1)\d+"),
            ("a library that is no window module", no_module, rb"undefined symbol: VeskGuiVersion"),
            ("no library", b"not a module\n" * 20, rb"invalid ELF header"),
        ]
        env = environment_without_display(QT_QPA_PLATFORM="offscreen")
        for what, module_bytes, reason in cases:
            vesk = self.install(with_module=True, module_bytes=module_bytes)
            for arguments in ((), ("S:list.acl", "D:out.acl")):
                with self.subTest(what, arguments=arguments):
                    done = self.run_program(vesk, *arguments, env=env)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertRegex(done.stderr, rb"^vesk: cannot load the window module "
                                                  rb"libvesk-gui.so: [^\n]*" + reason + rb"[^\n]*\n$")
                    self.assertEqual(self.run_logs(), [])
                    self.assertFalse(os.path.exists(self.path("out.acl")))

    def test_batch_run_without_display_needs_no_module(self):
        vesk = self.install(with_module=False)
        self.write("list.acl", b"a\n")
        done = self.run_program(vesk, "S:list.acl", "D:out.acl", env=environment_without_display())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_destination("out.acl", [b"a"])


if __name__ == "__main__":
    unittest.main()
