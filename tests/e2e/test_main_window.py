"""Window "main" as the site sees it: its title and content size, and the loopback port that only the site's
own top-level pages are told, before their first script runs."""

import unittest

from pomelark_case import DONE_URL, PomelarkCase, loopback_listeners, page, send_callback, xdotool

# The first script of a page: what it finds of the program's page global, before anything else ran.
SEE_GLOBAL = """<script>
const FIRST = (function () {
  const desktop = window.__POMELARK_DESKTOP__;
  if (desktop === undefined) return null;
  return {keys: Object.keys(desktop), port_type: typeof desktop.port, port: desktop.port,
          frozen: Object.isFrozen(desktop)};
})();
</script>"""
REPORT_GLOBAL = "<script>report({first: FIRST})</script>"


class MainWindow(PomelarkCase):
    def test_window_title_and_content_size(self):
        self.site.page("/", page())
        program, loaded = self.start_loaded()
        window = self.main_window(program)
        self.assertEqual(xdotool("getwindowname", window), ["Pomelark"])
        self.assertEqual(loaded["viewport"], [1280, 820], "the page gets the window's content area")
        geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window))
        self.assertEqual(int(geometry["WIDTH"]), 1280)
        self.assertGreaterEqual(int(geometry["HEIGHT"]), 820, "the menu bar comes on top of the content")

    def test_only_the_sites_top_level_pages_are_told_the_port(self):
        other = self.other_origin()
        other.page("/", page(REPORT_GLOBAL, first_script=SEE_GLOBAL))
        self.site.page("/frame", page(REPORT_GLOBAL, first_script=SEE_GLOBAL))
        self.site.page("/", page(f'<iframe src="/frame"></iframe><a id="away" href="{other.url("/")}">away</a>'
                                 + REPORT_GLOBAL, first_script=SEE_GLOBAL))
        program, loaded = self.start_loaded()

        top = self.site.wait_for_report(lambda r: "first" in r and r["href"] == self.site.url("/"))
        (port,) = loopback_listeners(program.process.pid)
        self.assertEqual(top["first"], {"keys": ["port"], "port_type": "number", "port": port, "frozen": True})
        self.assertEqual(send_callback(port, "/callback?code=" + "a" * 43), (303, DONE_URL))

        frame = self.site.wait_for_report(lambda r: "first" in r and r["href"].endswith("/frame"))
        self.assertIsNone(frame["first"], "a frame of the site's origin")

        self.click(program, loaded, "away")
        foreign = other.wait_for_report(lambda r: "first" in r)
        self.assertIsNone(foreign["first"], "a page of another origin")


if __name__ == "__main__":
    unittest.main()
