"""The fixture of the shell's end-to-end tests: the local site, a stand-in opener and the probe."""

import os
import subprocess
import tempfile
import unittest

from harness import Program, StandInOpener, site_from_environment

PROBE = os.environ.get("SHELL_PROBE", "")
APP_ID = "org.pomelark.ShellProbe"
APP_PATH = "/org/pomelark/ShellProbe"

# Pages call report({...}) to tell the test what they saw; the site records it.
REPORT = "<script>function report(o){return fetch('/report',{method:'POST',body:JSON.stringify(o)});}</script>"


def page(body, head=""):
    return f"<!doctype html><html><head><meta charset=utf-8>{REPORT}{head}</head><body>{body}</body></html>"


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.split()


class ProbeCase(unittest.TestCase):
    """Starts the site for each test and stops it after; start_probe runs the probe against it."""

    def setUp(self):
        if not PROBE or not os.environ.get("DISPLAY"):
            self.skipTest("needs SHELL_PROBE and a DISPLAY")
        self.site = site_from_environment()
        self.site.start()
        self.addCleanup(self.site.stop)
        scratch = tempfile.TemporaryDirectory(prefix="pomelark-opener-")
        self.addCleanup(scratch.cleanup)
        self.opener = StandInOpener(scratch.name)

    def start_probe(self, *args, path="/", **options):
        """A new run of the probe; what the site recorded before is forgotten. Usable in a `with`."""
        self.site.forget()
        probe = Program([PROBE, "--url", self.site.url(path), *args], path_first=self.opener.directory, **options)
        self.addCleanup(probe.__exit__)
        return probe

    def start_loaded(self, *args, path="/", **options):
        """The probe, once its first page has reported {"loaded": ...}."""
        probe = self.start_probe(*args, path=path, **options)
        self.site.wait_for_report(lambda r: "loaded" in r)
        return probe

    def run_in_page(self, probe, script):
        """Posts `script` to window "main" from the probe's command thread."""
        probe.send("run main " + script)
