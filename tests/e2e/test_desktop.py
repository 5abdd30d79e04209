"""Where the program meets the desktop: the system's launcher runs beside the window, never holding it up,
its failures are reported once and its end leaves no zombie; a window icon that cannot be installed is
reported and the program starts without it."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

from harness import wait_until
from pomelark_case import PROGRAM, SITE, PomelarkCase, page, process_state, processes

APP_ID = "com.pomelark.desktop"

# A stand-in `xdg-open` that records its arguments as the harness's stand-in does (so `self.opener.calls()`
# reads them), and its process id, then ends as `end` says.
LAUNCHER = """#!{python}
import json, os, sys, time
with open({record!r}, "a") as record:
    record.write(json.dumps(sys.argv[1:]) + "\\n")
with open({pids!r}, "a") as pids:
    pids.write(str(os.getpid()) + "\\n")
{end}
"""


def links(urls):
    return "".join(f'<a id="case{i}" href="{url}">case {i}</a>' for i, url in enumerate(urls))


def zombie_children(pid):
    """The children of process `pid` that have ended and were never reaped."""
    return [child for child, _, state, parent in processes() if state == "Z" and parent == pid]


class Launcher(PomelarkCase):
    def use_launcher(self, end):
        """Replaces the stand-in opener with one that ends as `end` (Python) says."""
        path = os.path.join(self.opener.directory, "xdg-open")
        self.pids = os.path.join(self.opener.directory, "pids")
        with open(path, "w") as script:
            script.write(LAUNCHER.format(python=sys.executable, record=self.opener.record, pids=self.pids, end=end))
        os.chmod(path, 0o755)
        self.addCleanup(self.kill_launchers)

    def launcher_pids(self):
        if not os.path.exists(self.pids):
            return []
        with open(self.pids) as pids:
            return [int(line) for line in pids if line.strip()]

    def kill_launchers(self):
        for pid in self.launcher_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def refusals(self, program):
        return [line for line in program.stderr().splitlines() if line.startswith("could not open ")]

    def test_a_launcher_that_runs_on_never_holds_the_window_up(self):
        self.use_launcher("time.sleep(30)")
        urls = [SITE + "/desktop/sign-in", "mailto:someone@example.com"]
        self.site.page("/", page(links(urls)))
        program, loaded = self.start_loaded()

        self.click(program, loaded, "case0")
        wait_until(lambda: len(self.launcher_pids()) == 1, 30, lambda: "the launcher never started")
        (first,) = self.launcher_pids()
        # The sign-in code arrives while the launcher still runs, and the window takes another navigation.
        self.assertEqual(self.barrier(loaded["port"])["doc"], loaded["doc"])
        self.click(program, loaded, "case1")
        wait_until(lambda: len(self.launcher_pids()) == 2, 30, lambda: "the second navigation was not handled")
        self.assertEqual(self.barrier(loaded["port"])["doc"], loaded["doc"])
        self.assertIn(process_state(first), ("S", "R"), "the first launcher still runs")
        self.assertEqual(self.opener.calls(), [[url] for url in urls])
        self.assertEqual(self.refusals(program), [])

    def test_a_failing_launcher_is_reported_once_and_leaves_no_zombie(self):
        cases = [
            ("exits with 3", "sys.exit(3)", r"Launcher .* failed with exit status: 3"),
            ("is killed", "os.kill(os.getpid(), 9)", r"Launcher .* failed with signal: 9"),
            ("is missing", None, re.escape(os.strerror(2)) + r" \(os error 2\)"),
        ]
        urls = [f"mailto:case{i}@example.com" for i in range(len(cases))]
        self.site.page("/", page(links(urls)))
        # Only the stand-in's folder on PATH, so that a missing stand-in leaves no launcher at all.
        program = self.start(argv=["/usr/bin/env", f"PATH={self.opener.directory}", PROGRAM])
        loaded = self.wait_loaded(path="/")
        for i, (name, end, error) in enumerate(cases):
            with self.subTest(name):
                if end is None:
                    os.remove(os.path.join(self.opener.directory, "xdg-open"))
                else:
                    self.use_launcher(end)
                self.click(program, loaded, f"case{i}")
                line = wait_until(lambda: [r for r in self.refusals(program) if urls[i] in r], 30,
                                  lambda: f"no line for {urls[i]}: {program.stderr()}")
                self.assertEqual(len(line), 1, "one line")
                self.assertRegex(line[0], "^" + re.escape(f"could not open {urls[i]}: ") + error + "$")
                wait_until(lambda: not zombie_children(program.process.pid), 30,
                           lambda: f"zombies left: {zombie_children(program.process.pid)}")
        self.assertEqual(self.barrier(loaded["port"])["doc"], loaded["doc"], "the window goes on")


class WindowIcon(PomelarkCase):
    def test_an_icon_that_cannot_be_installed_is_reported_and_the_program_starts(self):
        def read_only(runtime):
            os.mkdir(runtime)
            # Root writes wherever permissions forbid it; an immutable folder stops even root.
            if subprocess.run(["chattr", "+i", runtime], capture_output=True).returncode != 0:
                self.skipTest("chattr +i is not allowed here")
            self.addCleanup(subprocess.run, ["chattr", "-i", runtime], capture_output=True)

        def blocked_by_a_file(runtime):
            os.mkdir(runtime)
            with open(os.path.join(runtime, APP_ID), "w") as file:
                file.write("not a folder")

        cases = [("the runtime folder is read-only", read_only),
                 ("the program's folder in it is a file", blocked_by_a_file)]
        for name, make in cases:
            with self.subTest(name):
                self.site.forget()
                scratch = tempfile.TemporaryDirectory(prefix="pomelark-runtime-")
                self.addCleanup(scratch.cleanup)
                runtime = os.path.join(scratch.name, "runtime")
                make(runtime)
                self.site.page("/", page())
                program = self.start(argv=["/usr/bin/env", f"XDG_RUNTIME_DIR={runtime}", PROGRAM])
                loaded = self.wait_loaded(path="/")
                self.main_window(program)
                self.barrier(loaded["port"])
                lines = [line for line in program.stderr().splitlines() if "window icon" in line]
                self.assertEqual(len(lines), 1, program.stderr())
                self.assertRegex(lines[0], "^the window icon could not be installed: cannot make the folder "
                                 + re.escape(runtime) + r"/\S+: \w.*$")
                program.stop()


if __name__ == "__main__":
    unittest.main()
