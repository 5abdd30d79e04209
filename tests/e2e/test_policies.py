"""What window "main" does with the URLs that reach it, clicked for real: the site's "/desktop/" pages and
other schemes go to the system's opener (the stand-in `xdg-open`), file-like schemes to nobody, new-window
requests for the site's pages load in window "main" and all others go to the opener; there is never a
second window, and a failing opener is reported once while the program goes on."""

import re
import unittest
import urllib.parse

from harness import wait_until
from pomelark_case import SITE, PomelarkCase, page

DESKTOP_URL = SITE + "/desktop/sign-in?next=%2Fhome&x=1#part"
# Schemes of the system's file layer (shares, devices, archives, the trash, files with root's rights, and
# "resource", which only GIO's own list names); the scheme's case does not matter.
FILE_LIKE_URLS = ["smb://server/share/a.txt", "nfs://server/a", "sftp://server/a", "ftp://server/a",
                  "afp://server/a", "dav://server/a", "davs://server/a", "admin:///etc/shadow",
                  "trash:///report.desktop", "archive:///tmp/a.zip", "SMB://server/share/b.txt",
                  "resource:///org/example/page.html"]


def link(element, href, target=""):
    return f'<a id="{element}" href="{href}" target="{target}">{element}</a>'


def blank_link(element, href):
    return link(element, href, "_blank")


def opens(element, url):
    return f"<button id=\"{element}\" onclick=\"window.open('{url}')\">{element}</button>"


def inline(items):
    return "<style>a, button { display: inline-block; }</style>" + "".join(items)


class PolicyCase(PomelarkCase):
    def start_on(self, body):
        """The program on a site page with `body`: its {loaded} report."""
        self.site.page("/", page(body))
        self.program, loaded = self.start_loaded()
        return loaded

    def click_and_wait_for_opener(self, loaded, element):
        """Clicks `element`; gives the opener's new call."""
        before = len(self.opener.calls())
        self.click(self.program, loaded, element)
        return wait_until(lambda: self.opener.calls()[before:], 30, lambda: f"nothing opened for {element}")

    def assert_page_stayed(self, loaded):
        """The page that reported `loaded` is still shown, and only window "main" was ever made."""
        self.assertEqual(self.barrier(loaded["port"])["doc"], loaded["doc"])
        self.assertEqual(self.windows_created(self.program), 1)
        self.assertEqual(len(self.visible_windows(self.program)), 1)

    def refusals(self):
        return [line for line in self.program.stderr().splitlines() if line.startswith("could not open ")]


class NavigationPolicy(PolicyCase):
    def test_desktop_routes_and_other_schemes_go_to_the_opener_once_and_the_page_stays(self):
        cases = [
            ("a desktop route, query and fragment", DESKTOP_URL),
            ("mailto", "mailto:someone@example.com?subject=hi"),
            ("tel", "tel:+15550100"),
            ("another application's scheme", "pomelark-test:open?item=7"),
        ]
        loaded = self.start_on(inline(link(f"case{i}", url) for i, (_, url) in enumerate(cases)))
        for i, (name, url) in enumerate(cases):
            with self.subTest(name):
                self.assertEqual(self.click_and_wait_for_opener(loaded, f"case{i}"), [[url]])
        self.assert_page_stayed(loaded)
        self.assertEqual(self.opener.calls(), [[url] for _, url in cases], "each handed over once")
        self.assertEqual(self.site.requests("/desktop/sign-in"), [])
        self.assertEqual(self.refusals(), [])

    def test_a_frames_navigation_to_a_desktop_route_is_handed_over_like_the_top_levels(self):
        frame_target = SITE + "/desktop/from-frame?y=2#g"
        self.site.page("/framed", page(f"<script>location.href = '{frame_target}'</script>"))
        loaded = self.start_on('<iframe src="/framed"></iframe>')
        wait_until(self.opener.calls, 30, lambda: "the frame's navigation was not handed over")
        self.assert_page_stayed(loaded)
        self.assertEqual(self.opener.calls(), [[frame_target]])
        self.assertEqual(self.site.requests("/desktop/from-frame"), [])

    def test_file_like_schemes_are_refused_with_one_line_and_never_opened(self):
        # A page cannot navigate to a file: URL at all; it can ask for a new window on one.
        cases = [(url, link) for url in FILE_LIKE_URLS] + [("file:///etc/hostname", opens)]
        loaded = self.start_on(inline(make(f"case{i}", url) for i, (url, make) in enumerate(cases)))
        for i, (url, _) in enumerate(cases):
            with self.subTest(url):
                self.click(self.program, loaded, f"case{i}")
                scheme, rest = url.split(":", 1)
                line = f"could not open {scheme.lower()}:{rest}: files are not opened from web pages"
                wait_until(lambda: line in self.refusals(), 30, lambda: f"no such line: {self.refusals()}")
        self.assert_page_stayed(loaded)
        self.assertEqual(len(self.refusals()), len(cases), "one line each")
        self.assertEqual(self.opener.calls(), [])


class NewWindowPolicy(PolicyCase):
    def test_new_windows_of_the_site_load_in_main_and_all_others_go_to_the_opener(self):
        other = self.other_origin()
        handed_over, in_main = True, False
        cases = [
            ("a _blank link to a site page", blank_link, "/landing?via=link", in_main),
            ("window.open of a site page", opens, "/landing?via=open", in_main),
            ("a _blank link to another origin", blank_link, other.url("/a?x=1"), handed_over),
            ("window.open of another origin", opens, other.url("/b"), handed_over),
            ("window.open of a desktop route", opens, "/desktop/x", handed_over),
            ("window.open of an empty document", opens, "about:blank", handed_over),
        ]
        buttons = inline(ask(f"case{i}", url) for i, (_, ask, url, _) in enumerate(cases))
        self.site.page("/landing", page(buttons))
        loaded = self.start_on(buttons)
        for i, (name, _, url, to_opener) in enumerate(cases):
            with self.subTest(name):
                if to_opener:
                    opened = self.click_and_wait_for_opener(loaded, f"case{i}")
                    self.assertEqual(opened, [[urllib.parse.urljoin(SITE, url)]])
                else:
                    self.click(self.program, loaded, f"case{i}")
                    loaded = self.wait_loaded(path=url, after=loaded)
        self.assert_page_stayed(loaded)
        self.assertEqual(len(self.opener.calls()), sum(case[3] for case in cases), "each handed over once")
        self.assertEqual(other.requests(), [], "no page of the other origin was loaded")


class FailingOpener(PolicyCase):
    opener_status = 3

    def test_a_failing_opener_is_reported_once_and_the_program_goes_on(self):
        url = "mailto:someone@example.com"
        loaded = self.start_on(link("mail", url))
        self.assertEqual(self.click_and_wait_for_opener(loaded, "mail"), [[url]])
        self.assert_page_stayed(loaded)
        (line,) = self.refusals()
        self.assertRegex(line, "^" + re.escape(f"could not open {url}: Launcher ") + ".* failed with .*3$")


if __name__ == "__main__":
    unittest.main()
