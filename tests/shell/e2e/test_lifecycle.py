"""The application's life in a real window: start-up and its failures, the window as created, posted
operations, the store that outlives a run, a second launch, and the end when the window closes."""

import os
import re
import subprocess
import unittest

from harness import SessionBus
from probe_case import APP_ID, ProbeCase, page, xdotool

TITLE = "Shell probe"
LOADED = "<script>report({loaded: location.pathname})</script>"


def window_of(title):
    (window,) = xdotool("search", "--sync", "--name", f"^{title}$")
    return window


def icons_of(window):
    """The window's _NET_WM_ICON as {(width, height): [ARGB pixels]}."""
    out = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"], capture_output=True,
                         text=True, timeout=30).stdout
    values = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
    icons = {}
    while len(values) >= 2:
        width, height = values[0], values[1]
        icons[(width, height)] = values[2:2 + width * height]
        values = values[2 + width * height:]
    return icons


class StartAndEnd(ProbeCase):
    def test_closing_the_window_ends_the_process_with_status_0(self):
        self.site.page("/", page(LOADED))
        probe = self.start_loaded()
        xdotool("windowfocus", "--sync", window_of(TITLE), "key", "ctrl+w")
        self.assertEqual(probe.wait_exit(), 0)
        self.assertEqual([e["kind"] for e in probe.events("run")], ["ready", "exit_requested", "exit"])

    def test_set_up_hook_error_stops_with_status_101(self):
        probe = self.start_probe("--setup-error", "no listener")
        self.assertEqual(probe.wait_exit(), 101)
        self.assertIn("Failed to setup app: error encountered during setup hook: no listener", probe.stderr())
        self.assertEqual(probe.events("window"), [])

    def test_build_errors_name_their_kind(self):
        cases = [
            ("invalid_identifier", ["--id", "not an id"], {},
             "shell build error (gtk): not a valid application identifier: not an id"),
            ("no_display", [], {"DISPLAY": ":4711"}, "shell build error (gtk): cannot open the display"),
        ]
        for name, flags, env, message in cases:
            with self.subTest(name), self.start_probe(*flags, env=env) as probe:
                self.assertEqual(probe.wait_exit(), 3)
                self.assertIn(message, probe.stderr())


class WindowAsCreated(ProbeCase):
    def test_content_size_minimum_size_and_icon(self):
        self.site.page("/", page("<script>report({loaded: 1, width: innerWidth, height: innerHeight})</script>"))
        self.start_probe()
        seen = self.site.wait_for_report(lambda r: "loaded" in r)
        self.assertEqual((seen["width"], seen["height"]), (800, 600))
        window = window_of(TITLE)
        hints = subprocess.run(["xprop", "-id", window, "WM_NORMAL_HINTS"], capture_output=True, text=True).stdout
        width, height = map(int, re.search(r"minimum size: (\d+) by (\d+)", hints).groups())
        self.assertEqual(width, 400)
        self.assertGreaterEqual(height, 300)  # the content's 300 and the menu bar above it
        # The probe's icon: the upper right triangle orange-ish, the rest blue-ish (ARGB).
        pixels = icons_of(window)[(32, 32)]
        self.assertEqual((pixels[0], pixels[1], pixels[32 * 31]), (0xff2080e0, 0xffe08020, 0xff2080e0))

    def test_start_scripts_run_before_the_pages_own_in_the_frames_they_were_given(self):
        probe_page = "<script>report({where: window === top ? 'top' : 'frame', main: window.__main, all: window.__all})</script>"
        self.site.page("/", page('<iframe src="/frame"></iframe>', head=probe_page))
        self.site.page("/frame", page("", head=probe_page))
        self.start_probe("--start-script", "window.__main = 'main only'",
                         "--start-script-all-frames", "window.__all = 'every frame'")
        top = self.site.wait_for_report(lambda r: r.get("where") == "top")
        frame = self.site.wait_for_report(lambda r: r.get("where") == "frame")
        self.assertEqual((top.get("main"), top.get("all")), ("main only", "every frame"))
        self.assertEqual((frame.get("main"), frame.get("all")), (None, "every frame"))


class ConfiguredWindows(ProbeCase):
    def test_the_records_windows_are_made_at_start(self):
        self.site.page("/", page(LOADED))
        self.site.page("/extra", page(LOADED))
        probe = self.start_probe("--config-window", "extra=extra")  # relative to the front-end location
        self.site.wait_for_report(lambda r: r.get("loaded") == "/extra")
        probe.wait_for_event("window")
        probe.send("find extra")
        self.assertTrue(probe.wait_for_event("find")["found"])


class PostedOperations(ProbeCase):
    def test_posts_from_another_thread_run_in_order(self):
        self.site.page("/", page(LOADED))
        probe = self.start_loaded()
        count = 40
        for i in range(count):
            self.run_in_page(probe, f"(window.__seen = window.__seen || []).push({i})")
        self.run_in_page(probe, "report({seen: window.__seen})")
        self.assertEqual(self.site.wait_for_report(lambda r: "seen" in r)["seen"], list(range(count)))

    def test_load_page_and_lookup_by_label(self):
        self.site.page("/", page(LOADED))
        self.site.page("/next", page(LOADED))
        probe = self.start_loaded()
        probe.send("find main")
        probe.send("find elsewhere")
        probe.send("load main " + self.site.url("/next"))
        self.site.wait_for_report(lambda r: r.get("loaded") == "/next")
        self.assertEqual([(e["label"], e["found"]) for e in probe.events("find")], [("main", True), ("elsewhere", False)])


class Persistence(ProbeCase):
    def test_cookies_and_storage_outlive_the_process(self):
        self.site.page("/", page("<script>report({loaded: 1, stored: localStorage.getItem('k'), cookie: document.cookie});"
                                 "localStorage.setItem('k', 'kept'); document.cookie = 'c=kept; max-age=3600';</script>"))
        first = self.start_loaded()
        self.assertEqual(self.site.reports()[0]["stored"], None)
        self.run_in_page(first, "report({written: localStorage.getItem('k')})")
        self.site.wait_for_report(lambda r: "written" in r)
        xdotool("windowfocus", "--sync", window_of(TITLE), "key", "ctrl+w")
        self.assertEqual(first.wait_exit(), 0)
        self.start_loaded(home=first.home)
        seen = self.site.reports()[0]
        self.assertEqual((seen["stored"], seen["cookie"]), ("kept", "c=kept"))


class SecondLaunch(ProbeCase):
    def test_second_launch_on_a_session_bus_hands_over_and_exits(self):
        bus = SessionBus()
        self.addCleanup(bus.close)
        self.site.page("/", page(LOADED))
        first = self.start_loaded(bus=bus)
        second = self.start_probe(bus=bus)
        self.assertEqual(second.wait_exit(), 0)
        self.assertEqual(second.events("window"), [])
        self.assertIsNone(first.process.poll())
        self.assertEqual(len(first.events("window")), 1)
        self.assertTrue(bus.has_name(APP_ID))


if __name__ == "__main__":
    unittest.main()
