"""The default application menu, read and driven over D-Bus through the application's exported menus
and actions."""

import ast
import re
import unittest

from harness import SessionBus
from probe_case import APP_ID, APP_PATH, ProbeCase, page

WINDOW_PATH = APP_PATH + "/window/1"  # GTK numbers the application's windows from 1

EXPECTED_MENUS = [
    ("Probe", [("About Probe", "app.about"), ("Quit Probe", "app.quit")]),
    ("File", [("Close Window", "win.close")]),
    ("Edit", [("Undo", "win.undo"), ("Redo", "win.redo"), ("Cut", "win.cut"), ("Copy", "win.copy"),
              ("Paste", "win.paste"), ("Select All", "win.select-all")]),
    ("View", [("Full Screen", "win.fullscreen")]),
    ("Window", [("Minimize", "win.minimize"), ("Zoom", "win.zoom"), ("Close Window", "win.close")]),
    ("Help", []),
]

EXPECTED_ACCELS = {"app.quit": "<Control>q", "win.close": "<Control>w", "win.undo": "<Control>z",
                   "win.redo": "<Control><Shift>z", "win.cut": "<Control>x", "win.copy": "<Control>c",
                   "win.paste": "<Control>v", "win.select-all": "<Control>a", "win.fullscreen": "F11",
                   "win.minimize": "<Control>m"}


def menu_groups(text):
    """org.gtk.Menus.Start's reply, in GVariant text form, as {(group, menu): [item attributes]}."""
    text = text.replace("uint32 ", "")
    text = re.sub(r"<('(?:[^'\\]|\\.)*'|\([^()]*\))>", r"\1", text)  # drop the variant wrappers
    (groups,) = ast.literal_eval(text)
    return {(group, menu): items for group, menu, items in groups}


class DefaultMenu(ProbeCase):
    def setUp(self):
        super().setUp()
        self.bus = SessionBus()
        self.addCleanup(self.bus.close)
        self.site.page("/", page("<p>Selectable words</p><script>"
                                 "document.addEventListener('selectionchange', () =>"
                                 " report({selected: String(document.getSelection())}));"
                                 "report({loaded: 1})</script>"))
        self.probe = self.start_loaded(bus=self.bus)

    def test_menu_bar_holds_exactly_the_default_menus(self):
        groups = menu_groups(self.bus.gdbus("call", "--session", "--dest", APP_ID, "--object-path",
                                            APP_PATH + "/menus/menubar", "--method", "org.gtk.Menus.Start",
                                            str(list(range(16)))))
        menus, accels = [], {}
        for entry in groups[(0, 0)]:
            items = groups.get(entry[":submenu"], [])
            menus.append((entry["label"], [(item["label"], item["action"]) for item in items]))
            accels.update({item["action"]: item["accel"] for item in items if "accel" in item})
        self.assertEqual(menus, EXPECTED_MENUS)
        self.assertEqual(accels, EXPECTED_ACCELS)

    def test_select_all_selects_the_focused_pages_text(self):
        self.bus.activate_action(APP_ID, WINDOW_PATH, "select-all")
        self.site.wait_for_report(lambda r: r.get("selected") == "Selectable words")

    def test_close_window_and_quit_end_the_process_with_status_0(self):
        for action, path in (("close", WINDOW_PATH), ("quit", APP_PATH)):
            with self.subTest(action):
                if action == "quit":
                    self.probe = self.start_loaded(bus=self.bus)
                self.bus.activate_action(APP_ID, path, action)
                self.assertEqual(self.probe.wait_exit(), 0)
                self.assertEqual([e["kind"] for e in self.probe.events("run")], ["ready", "exit_requested", "exit"])


if __name__ == "__main__":
    unittest.main()
