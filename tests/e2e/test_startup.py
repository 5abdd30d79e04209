"""How the program starts and ends: the start-up failures (status 101, a stop report, no window), a start
with the standard descriptors closed, and the ends of a run (window "main" closed, Quit: status 0)."""

import errno
import os
import re
import unittest

from harness import SessionBus, wait_until
from pomelark_case import PROGRAM, PomelarkCase, loopback_listeners, page, xdotool

BAD_SITE_PROGRAM = os.environ.get("POMELARK_BAD_SITE_PROGRAM", "")
FAIL_BIND = os.environ.get("POMELARK_FAIL_BIND_SHIM", "")
FAIL_LISTENER_THREAD = os.environ.get("POMELARK_FAIL_LISTENER_THREAD_SHIM", "")

APP_ID = "com.pomelark.desktop"
APP_PATH = "/com/pomelark/desktop"

# A stop report: an empty line, the header naming the thread (and where it stopped), the message.
STOP_REPORT = re.compile(r"\nthread '(?P<thread>[^']*)' \(\d+\) stopped at \S+:\n(?P<message>.*)\n")
CONFIG_FAILURE_LINE = "error: the generated configuration failed while it was being created\n"
O_CLOEXEC = 0o2000000


def stop_reports(stderr):
    return [(report["thread"], report["message"]) for report in STOP_REPORT.finditer(stderr)]


class StartUpFailures(PomelarkCase):
    def assert_stopped_without_window(self, program, thread, message=None):
        """Status 101 after one stop report, on `thread`, whose message matches `message`; no window."""
        self.assertEqual(program.wait_exit(), 101)
        stderr = program.stderr()
        ((stopped, said),) = stop_reports(stderr)
        self.assertEqual(stopped, thread)
        if message:
            self.assertRegex(said, message)
        self.assertEqual(self.windows_created(program), 0, "no window")
        return stderr

    def test_a_site_that_is_no_url_stops_the_configuration_thread(self):
        if not os.path.exists(BAD_SITE_PROGRAM):
            self.skipTest("needs POMELARK_BAD_SITE_PROGRAM, the program built with a site that is no URL")
        program = self.start([BAD_SITE_PROGRAM])
        stderr = self.assert_stopped_without_window(program, "creates the generated app config")
        self.assertTrue(stderr.endswith("\n" + CONFIG_FAILURE_LINE), "the report, then the configuration line")

    def test_set_up_failures(self):
        cases = [
            ("the listener cannot bind", FAIL_BIND,
             "^" + re.escape("Failed to setup app: error encountered during setup hook: "
                             "Address already in use (os error 98)") + "$"),
            ("the listener thread cannot be created", FAIL_LISTENER_THREAD,
             "^failed to spawn thread: .*" + re.escape(os.strerror(errno.EAGAIN))),
        ]
        for name, shim, message in cases:
            with self.subTest(name):
                if not shim:
                    self.skipTest(f"needs the shim for: {name}")
                program = self.start(preload=[shim])
                self.assert_stopped_without_window(program, "main", message)


class StartAndEnd(PomelarkCase):
    def test_with_the_standard_descriptors_closed_it_runs_normally(self):
        self.site.page("/", page())
        program = self.start(["/bin/sh", "-c", 'exec "$0" 0<&- 1>&- 2>&-', PROGRAM])
        loaded = self.wait_loaded(path="/")
        pid = program.process.pid  # the shell's, which the program took over

        for fd in (0, 1, 2):
            self.assertEqual(os.readlink(f"/proc/{pid}/fd/{fd}"), "/dev/null")
        listener = loopback_listeners(pid)[loaded["port"]]
        self.assertGreater(listener, 2)
        with open(f"/proc/{pid}/fdinfo/{listener}") as info:
            flags = next(int(line.split()[1], 8) for line in info if line.startswith("flags:"))
        self.assertTrue(flags & O_CLOEXEC, "the listening socket is close-on-exec")
        self.barrier(loaded["port"])  # its callbacks still reach the page

    def test_closing_the_window_or_quitting_ends_with_status_0(self):
        self.site.page("/", page())
        cases = [
            ("the window manager closes the window", lambda bus, window: xdotool(
                "windowactivate", "--sync", window, "key", "alt+F4")),
            ("Close Window", lambda bus, window: bus.activate_action(APP_ID, APP_PATH + "/window/1", "close")),
            ("Quit", lambda bus, window: bus.activate_action(APP_ID, APP_PATH, "quit")),
        ]
        for name, end in cases:
            with self.subTest(name), SessionBus() as bus:
                self.site.forget()
                program = self.start(bus=bus)
                self.wait_loaded(path="/")
                window = self.main_window(program)
                wait_until(lambda: bus.has_name(APP_ID), 30, lambda: f"{APP_ID} is not on the bus")
                end(bus, window)
                self.assertEqual(program.wait_exit(), 0)
                self.assertEqual(stop_reports(program.stderr()), [])
                self.assertEqual(self.windows_created(program), 1)


if __name__ == "__main__":
    unittest.main()
