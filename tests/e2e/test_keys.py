"""Key presses reach the page before the menu, typed for real into text fields of the site's page: a key that
the page's keydown handler prevents runs no menu action; one that it leaves alone runs the menu's action
once, or WebKit's own editing, never both; Quit and Close Window stay the user's."""

import json
import unittest

from harness import SessionBus, wait_until
from pomelark_case import PomelarkCase, page, xdotool

# Two fields; every keydown in them is reported (as "ctrl+z", "ctrl+shift+z", "a" ...) with whether the
# page prevented it, and so is every change of their text. A sign-in code makes the page report both
# fields' text, after everything the window did before.
FIELDS = """<textarea id="first"></textarea><textarea id="second"></textarea>
<script>
const PREVENT = %s;
for (const field of document.querySelectorAll('textarea')) {
  field.addEventListener('keydown', function (e) {
    const key = (e.ctrlKey ? 'ctrl+' : '') + (e.shiftKey && e.key.length == 1 ? 'shift+' : '') + e.key.toLowerCase();
    const prevented = PREVENT.includes(key);
    if (prevented) e.preventDefault();
    report({keydown: key, field: field.id, prevented: prevented});
  });
  field.addEventListener('input', function () { report({field: field.id, text: field.value}); });
  field.addEventListener('focus', function () { report({focused: field.id}); });
}
window.__pomelarkDesktopCode = function (code) {
  report({code: code, first: document.getElementById('first').value,
          second: document.getElementById('second').value});
};
</script>"""


class Keys(PomelarkCase):
    def start_typing(self, prevent=(), **options):
        """The program on a page with the two fields that prevents the keys `prevent`, its first field
        focused by a click."""
        self.site.page("/", page(FIELDS % json.dumps(list(prevent))))
        self.program, self.loaded = self.start_loaded(**options)
        # A click while the window manager is still placing the new window can be lost: click again.
        for _ in range(10):
            self.click(self.program, self.loaded, "first")
            try:
                self.site.wait_for_report(lambda r: r.get("focused") == "first", timeout=3)
                return
            except AssertionError:
                pass
        self.fail("the first field never got the focus")

    def press(self, *keys):
        for key in keys:
            xdotool("key", key)

    def type(self, field, text):
        """Types `text` into `field` (focused), and waits until the page has it."""
        xdotool("type", "--delay", "30", text)
        self.wait_text(field, lambda value: value.endswith(text))

    def wait_text(self, field, predicate):
        return self.site.wait_for_report(lambda r: "text" in r and r["field"] == field and predicate(r["text"]))

    def wait_keydown(self, key):
        return self.site.wait_for_report(lambda r: r.get("keydown") == key)

    def fields(self):
        """Both fields' text, once the window has done all it was asked before."""
        report = self.barrier(self.loaded["port"])
        return report["first"], report["second"]

    def test_the_menus_keys_reach_the_page(self):
        self.start_typing()
        self.type("first", "abc")
        for key in ("ctrl+b", "ctrl+z", "ctrl+a", "ctrl+c", "ctrl+m"):
            with self.subTest(key):
                self.press(key)
                self.assertFalse(self.wait_keydown(key)["prevented"])

    def test_a_key_the_page_leaves_alone_undoes_one_step(self):
        self.start_typing()
        self.type("first", "abc")
        self.press("Tab")
        self.type("second", "xyz")
        self.press("ctrl+z")
        self.wait_text("second", lambda value: value == "")
        self.assertEqual(self.fields(), ("abc", ""), "one undo step: the second field's typing only")

    def test_a_key_the_page_prevents_runs_no_menu_action(self):
        self.start_typing(prevent=["ctrl+z"])
        self.type("first", "abc")
        self.press("ctrl+z")
        self.assertTrue(self.wait_keydown("ctrl+z")["prevented"])
        self.type("first", "d")
        self.assertEqual(self.fields(), ("abcd", ""), "the menu's Undo did not run")

    def test_select_all_copy_and_paste_act_once(self):
        self.start_typing()
        self.type("first", "one two")
        self.press("ctrl+a", "ctrl+c", "Tab", "ctrl+v")
        self.wait_text("second", lambda value: value != "")
        self.type("second", "!")
        self.assertEqual(self.fields(), ("one two", "one two!"), "one copy of the text, pasted once")

    def test_minimize_only_when_the_page_leaves_the_key_alone(self):
        for prevented in (True, False):
            with self.subTest(prevented=prevented):
                self.site.forget()
                self.start_typing(prevent=["ctrl+m"] if prevented else [])
                self.press("ctrl+m")
                self.assertEqual(self.wait_keydown("ctrl+m")["prevented"], prevented)
                if prevented:
                    self.type("first", "x")
                    self.fields()
                    self.assertEqual(len(self.visible_windows(self.program)), 1, "the window was not minimised")
                else:
                    wait_until(lambda: not self.visible_windows(self.program), 30,
                               lambda: "the window was not minimised")
                self.program.stop()

    def test_close_window_and_quit_stay_the_users(self):
        for key in ("ctrl+w", "ctrl+q"):
            # On a session bus, as on a desktop (closing without one is test_closing's).
            with self.subTest(key), SessionBus() as bus:
                self.site.forget()
                self.start_typing(prevent=["ctrl+w", "ctrl+q"], bus=bus)
                self.type("first", "unsaved")
                self.press(key)
                self.assertEqual(self.program.wait_exit(), 0)
                self.assertEqual([r for r in self.site.reports() if r.get("keydown") == key], [],
                                 "the page never saw it")


if __name__ == "__main__":
    unittest.main()
