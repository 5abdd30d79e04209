"""How the program starts and ends: the start-up failures (status 101, a stop report, no window), a start
with the standard descriptors closed, and the ends of a run (window "main" closed, Quit: status 0)."""

import errno
import os
import re
import unittest

from harness import SessionBus, wait_until
from pomelark_case import PROGRAM, WINDOW_WATCH, PomelarkCase, loopback_listeners, page, xdotool

BAD_SITE_PROGRAM = os.environ.get("POMELARK_BAD_SITE_PROGRAM", "")

APP_ID = "com.pomelark.desktop"
APP_PATH = "/com/pomelark/desktop"

# A stop report: an empty line, the header naming the thread (and where it stopped), the message.
STOP_REPORT = re.compile(r"\nthread '(?P<thread>[^']*)' \(\d+\) stopped at \S+:\n(?P<message>.*)\n")
CONFIG_THREAD = "creates the generated app config"
CONFIG_FAILURE_LINE = "error: the generated configuration failed while it was being created\n"
O_CLOEXEC = 0o2000000


def stop_reports(stderr):
    return [(report["thread"], report["message"]) for report in STOP_REPORT.finditer(stderr)]


def os_error(code):
    """A system error's diagnostic form, as the program's stop reports give it."""
    kind = "would block" if code == errno.EAGAIN else "os"
    return f"os error {code} (kind: {kind}): {os.strerror(code)}"


# Each start-up failure: how it is provoked (a shim preloaded into the program, or the command run), the thread
# whose stop report tells of it, and that report's whole message.
START_UP_FAILURES = [
    ("the random source fails", "POMELARK_FAIL_RANDOM_SHIM", None, "main",
     "the system's random source gives the channel key: " + os_error(errno.EIO)),
    ("the configuration thread cannot be created", "POMELARK_FAIL_CONFIG_THREAD_SHIM", None, "main",
     "unable to create thread with 8MiB stack: " + os_error(errno.EAGAIN)),
    ("waiting for the configuration thread fails", "POMELARK_FAIL_CONFIG_JOIN_SHIM", None, "main",
     "failed to join thread: " + os_error(errno.EDEADLK)),
    ("the configuration cannot be built: a site that is no URL", None, [BAD_SITE_PROGRAM], CONFIG_THREAD,
     'the front-end location (SITE followed by "/") is an absolute URL: missing-scheme-non-relative-URL'),
    # No display at all: the window watch goes with the program, since it leaves `env` itself at once.
    ("the shell cannot be built: no display", None,
     ["/usr/bin/env", "-u", "DISPLAY", f"LD_PRELOAD={WINDOW_WATCH}", PROGRAM], "main",
     "Pomelark could not start: shell build error (gtk): cannot open the display"),
    ("the listener cannot bind", "POMELARK_FAIL_BIND_SHIM", None, "main",
     "Failed to setup app: error encountered during setup hook: Address already in use (os error 98)"),
    ("the listener thread cannot be created", "POMELARK_FAIL_LISTENER_THREAD_SHIM", None, "main",
     "failed to spawn thread: " + os_error(errno.EAGAIN)),
]


class StartUpFailures(PomelarkCase):
    def test_each_start_up_failure_stops_with_its_report_and_status_101_before_any_window(self):
        for name, shim_variable, argv, thread, message in START_UP_FAILURES:
            with self.subTest(name):
                shim = os.environ.get(shim_variable, "") if shim_variable else None
                if shim_variable:
                    self.assertTrue(os.path.exists(shim), f"needs {shim_variable}, the shim for: {name}")
                if argv:
                    self.assertTrue(os.path.exists(argv[-1]), f"needs the program for: {name}")
                program = self.start(argv, preload=[shim] if shim else ())
                self.assertEqual(program.wait_exit(), 101)
                stderr = program.stderr()
                self.assertEqual(stop_reports(stderr), [(thread, message)], stderr)
                if thread == CONFIG_THREAD:
                    self.assertTrue(stderr.endswith("\n" + CONFIG_FAILURE_LINE), "the report, then the configuration line")
                self.assertEqual(self.windows_created(program), 0, "no window")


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
