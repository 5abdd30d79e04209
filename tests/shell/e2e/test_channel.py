"""The page-to-host channel: every call of a page, in the top-level document and in frames, is checked
against the configuration's access control, and with no capability nothing runs."""

import unittest

from probe_case import ProbeCase, page

# Calls every command of CALLS through the channel and posts a forged message of each of FORGED
# straight to the message handler; reports each rejection's message (or "resolved").
CALLER = """<script>
const CALLS = {
  core: "plugin:window|minimize", opener: "plugin:opener|open_url", unnamed: "plugin:opener|no_such_command",
};
const FORGED = {
  no_key: {cmd: "plugin:opener|open_url", args: {url: "https://example.test/"}},
  wrong_key: {key: "00000000000000000000000000000000", cmd: "plugin:opener|open_url", args: {}},
  not_an_object: "plugin:opener|open_url",
};
async function outcome(promise) {
  try { await promise; return "resolved"; } catch (e) { return String(e && e.message); }
}
(async () => {
  const seen = {where: window === top ? "top" : "frame"};
  for (const [name, command] of Object.entries(CALLS))
    seen[name] = await outcome(window.__POMELARK_INVOKE__(command, {url: "https://example.test/"}));
  const handler = window.webkit.messageHandlers.pomelark;
  for (const [name, message] of Object.entries(FORGED)) seen[name] = await outcome(handler.postMessage(message));
  report(seen);
})();
</script>"""

REFUSED = "Command {} not allowed: no capability grants it"
FORGERY = "Call refused: invalid channel key"


class Channel(ProbeCase):
    def setUp(self):
        super().setUp()
        self.site.page("/", page('<iframe src="/frame"></iframe>' + CALLER))
        self.site.page("/frame", page(CALLER))

    def outcomes(self, *flags):
        self.start_probe(*flags)
        return {where: self.site.wait_for_report(lambda r, where=where: r.get("where") == where)
                for where in ("top", "frame")}

    def test_with_no_capability_every_call_is_refused_in_page_and_frame(self):
        for where, seen in self.outcomes().items():
            with self.subTest(where):
                self.assertEqual(seen["core"], REFUSED.format("plugin:window|minimize"))
                self.assertEqual(seen["opener"], REFUSED.format("plugin:opener|open_url"))
                self.assertEqual(seen["unnamed"], "Command plugin:opener|no_such_command not found")
        self.assertEqual(self.opener.calls(), [])

    def test_forged_calls_are_refused_before_anything_else(self):
        for where, seen in self.outcomes().items():
            for forgery in ("no_key", "wrong_key", "not_an_object"):
                with self.subTest(f"{where}_{forgery}"):
                    self.assertEqual(seen[forgery], FORGERY)

    def test_a_granted_command_passes_the_check_and_still_nothing_runs(self):
        # A capability grants open_url: the check lets it through, and the shell's default command
        # handling, which handles no command, rejects it; the opener is never run.
        seen = self.outcomes("--capability", "opener:open_url")["top"]
        self.assertEqual(seen["opener"], "Command plugin:opener|open_url has no handler")
        self.assertEqual(seen["core"], REFUSED.format("plugin:window|minimize"))
        self.assertEqual(self.opener.calls(), [])


if __name__ == "__main__":
    unittest.main()
