"""The window's hooks in a real window: navigation (frames too), new windows and downloads."""

import os
import unittest

from harness import Response
from probe_case import ProbeCase, page

LOADED = "<script>report({loaded: location.pathname})</script>"


class NavigationHook(ProbeCase):
    def test_top_level_and_nested_frames_are_put_to_the_hook_then_to_the_plugin(self):
        self.site.page("/", page('<iframe src="/frame"></iframe>'))
        self.site.page("/frame", page('<iframe src="/frame/inner"></iframe>'))
        self.site.page("/frame/inner", page("<script>report({inner: 1})</script>"))
        probe = self.start_probe()
        self.site.wait_for_report(lambda r: "inner" in r)
        calls = [(e["event"], e["url"]) for e in probe.events() if e["event"] in ("navigation", "plugin_navigation")]
        for path in ("/", "/frame", "/frame/inner"):
            url = self.site.url(path)
            self.assertLess(calls.index(("navigation", url)), calls.index(("plugin_navigation", url)), calls)

    # name, probe flags, whether the plugin's hook is asked
    REFUSALS = [
        ("window_hook_refuses", ["--deny-navigation", "/refused"], False),
        ("plugin_refuses", ["--plugin-deny", "/refused"], True),
    ]

    def test_a_refusal_cancels_the_navigation(self):
        self.site.page("/", page(LOADED))
        self.site.page("/refused", page(LOADED))
        url = self.site.url("/refused")
        for name, flags, plugin_asked in self.REFUSALS:
            with self.subTest(name), self.start_loaded(*flags) as probe:
                self.run_in_page(probe, "location.href = '/refused'")
                probe.wait_for_event("plugin_navigation" if plugin_asked else "navigation",
                                     lambda e: e["url"] == url and not e["answer"])
                # The page shown still answers, and the refused one was never requested.
                self.run_in_page(probe, "report({still: location.pathname})")
                self.assertEqual(self.site.wait_for_report(lambda r: "still" in r)["still"], "/")
                self.assertEqual(self.site.requests("/refused"), [])
                self.assertEqual(any(e["url"] == url for e in probe.events("plugin_navigation")), plugin_asked)

    def test_refused_frame_navigation_never_reaches_the_server(self):
        self.site.page("/", page('<iframe src="/frame-refused"></iframe>' + LOADED))
        self.site.page("/frame-refused", page("framed"))
        probe = self.start_loaded("--deny-navigation", "/frame-refused")
        probe.wait_for_event("navigation", lambda e: e["url"] == self.site.url("/frame-refused") and not e["answer"])
        self.run_in_page(probe, "report({done: 1})")
        self.site.wait_for_report(lambda r: "done" in r)
        self.assertEqual(self.site.requests("/frame-refused"), [])

    def test_hook_hands_the_url_to_the_system_opener(self):
        self.site.page("/", page(LOADED))
        probe = self.start_loaded("--open-navigation", "mailto:")
        self.run_in_page(probe, "location.href = 'mailto:someone@example.test?subject=a%20b'")
        self.assertIsNone(probe.wait_for_event("opened")["error"])
        self.assertEqual(self.opener.calls(), [["mailto:someone@example.test?subject=a%20b"]])


class NewWindowHook(ProbeCase):
    # name, script that asks for a new window, the URL the hook sees (None: the empty document), the
    # path a made window loads
    CASES = [
        ("window_open_with_url", "window.__w = window.open('/opened')", "/opened", "/opened"),
        ("window_open_without_url", "window.__w = window.open()", None, None),
        ("link_target_blank", "document.getElementById('link').click()", "/linked", "/linked"),
        ("form_target_blank", "document.getElementById('form').submit()", "/submitted?q=1", "/submitted"),
    ]

    def setUp(self):
        super().setUp()
        self.site.page("/", page('<a id=link target=_blank href="/linked">link</a>'
                                 '<form id=form target=_blank action="/submitted"><input name=q value=1></form>'
                                 + LOADED))
        for path in ("/opened", "/linked", "/submitted"):
            self.site.page(path, page("new window"))

    def ask(self, answer):
        """Runs each case with the hook answering `answer`; gives (name, probe, what window.open gave or
        None, the path a made window loads)."""
        for name, script, seen, loads in self.CASES:
            with self.subTest(name), self.start_loaded("--new-window", answer) as probe:
                self.run_in_page(probe, script)
                url = self.site.url(seen) if seen else "about:blank"
                probe.wait_for_event("new_window", lambda e: e["url"] == url)
                self.run_in_page(probe, "report({opened: window.__w === undefined ? null : window.__w !== null})")
                opened = self.site.wait_for_report(lambda r: "opened" in r)["opened"]
                yield name, probe, opened, loads

    def test_deny_makes_no_window_and_the_page_gets_none(self):
        for name, probe, opened, loads in self.ask("deny"):
            self.assertIn(opened, (False, None), name)
            if loads:
                self.assertEqual(self.site.requests(loads), [], name)
            self.assertEqual(len(probe.events("new_window")), 1, name)

    def test_allow_makes_a_window_that_loads_the_page(self):
        for name, _, opened, loads in self.ask("allow"):
            self.assertIn(opened, (True, None), name)
            if loads:
                self.site.wait_for_request(loads)


class DownloadHook(ProbeCase):
    BODY = b"pomelark download body\n"
    ATTACHMENT = {"Content-Disposition": 'attachment; filename="report.txt"'}
    # name, path, response, the name WebKit suggests, the script that starts the download
    CASES = [
        ("attachment", "/report-file", Response(200, BODY, "text/plain", ATTACHMENT), "report.txt",
         "location.href = '/report-file'"),
        ("unsupported_type", "/data.bin", Response(200, BODY, "application/x-pomelark-unknown"), "data.bin",
         "location.href = '/data.bin'"),
        ("anchor_download", "/plain.txt", Response(200, BODY, "text/plain"), "saved.txt",
         "document.getElementById('save').click()"),
    ]

    def setUp(self):
        super().setUp()
        self.site.page("/", page('<a id=save download="saved.txt" href="/plain.txt">save</a>' + LOADED))
        for _, path, response, _, _ in self.CASES:
            self.site.handle(path, lambda request, response=response: response)

    def start_download(self, *flags, case=CASES[0]):
        """The probe, once the download of `case` was requested, and that request's event."""
        probe = self.start_loaded(*flags)
        os.makedirs(os.path.join(probe.home, "Downloads"), exist_ok=True)
        self.run_in_page(probe, case[4])
        return probe, probe.wait_for_event("download_requested")

    def assert_written(self, path):
        with open(path, "rb") as written:
            self.assertEqual(written.read(), self.BODY)

    def test_allowed_download_is_written_where_the_web_view_proposed(self):
        for case in self.CASES:
            name, path, _, suggested, _ = case
            with self.subTest(name):
                probe, requested = self.start_download(case=case)
                with probe:
                    proposed = os.path.join(probe.home, "Downloads", suggested)
                    self.assertEqual((requested["url"], requested["destination"]), (self.site.url(path), proposed))
                    finished = probe.wait_for_event("download_finished")
                    self.assertEqual((finished["url"], finished["path"], finished["success"]),
                                     (self.site.url(path), proposed, True))
                    self.assert_written(proposed)

    def test_hook_may_replace_the_destination_with_a_file_it_reserved(self):
        reserved = os.path.join(self.opener.directory, "chosen name.txt")
        open(reserved, "wb").close()
        probe, _ = self.start_download("--download-to", reserved)
        finished = probe.wait_for_event("download_finished")
        self.assertEqual((finished["path"], finished["success"]), (reserved, True))
        self.assert_written(reserved)

    def test_refused_download_writes_nothing_and_never_finishes(self):
        probe, requested = self.start_download("--download", "deny")
        self.run_in_page(probe, "report({after: 1})")
        self.site.wait_for_report(lambda r: "after" in r)
        self.assertFalse(os.path.exists(requested["destination"]))
        self.assertEqual(probe.events("download_finished"), [])


if __name__ == "__main__":
    unittest.main()
