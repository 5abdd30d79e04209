"""No page may call a host command: the program grants no capability, so every call that a page of window
"main" makes through the shell's channel is refused, its promise rejects, and nothing happens."""

import json
import unittest

from pomelark_case import PomelarkCase, page

CALLS = [
    ("the opener's open_url, a member of its default set", "plugin:opener|open_url",
     {"url": "https://example.com/"}),
    ("a core command of the window", "plugin:window|minimize", {}),
    ("a core command of the application's default set", "plugin:app|version", {}),
]

CALL_ALL = """<script>
for (const [cmd, args] of %s) {
  window.__POMELARK_INVOKE__(cmd, args).then(
    function (value) { report({call: cmd, rejected: false, value: String(value)}); },
    function (error) { report({call: cmd, rejected: true, message: String(error && error.message || error)}); });
}
</script>"""


class Access(PomelarkCase):
    def test_every_command_a_page_calls_is_refused(self):
        self.site.page("/", page(CALL_ALL % json.dumps([[cmd, args] for _, cmd, args in CALLS])))
        program, loaded = self.start_loaded()
        for name, cmd, _ in CALLS:
            with self.subTest(name):
                answer = self.site.wait_for_report(lambda r: r.get("call") == cmd)
                self.assertTrue(answer["rejected"], answer)
                self.assertIn("not allowed", answer["message"])
        self.assertEqual(self.barrier(loaded["port"])["doc"], loaded["doc"])
        self.assertEqual(self.opener.calls(), [], "nothing was opened")
        self.assertEqual(len(self.visible_windows(program)), 1, "the window was not minimised")


if __name__ == "__main__":
    unittest.main()
