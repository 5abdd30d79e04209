"""The run command's headless flow: the demo site in the real window, signed in by a stand-in browser."""

import os
import subprocess
import sys
import tempfile
import unittest

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "run.py")
PROGRAM = os.environ.get("POMELARK_PROGRAM", "")


@unittest.skipUnless(os.environ.get("DISPLAY") and PROGRAM, "needs DISPLAY and POMELARK_PROGRAM")
class HeadlessDemo(unittest.TestCase):
    def test_signs_in_and_saves_both_screenshots(self):
        with tempfile.TemporaryDirectory() as shots:
            run = subprocess.run(
                [sys.executable, DEMO, "--program", PROGRAM, "--tls", os.environ["POMELARK_TLS_DIR"],
                 "--site", os.environ["POMELARK_SITE"], "--headless", "--screenshots", shots],
                capture_output=True, text=True, timeout=300)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            out = run.stdout
            # The page read the bridge's port, the sign-in page went to the system browser, the browser
            # followed the callback's 303 to the site's closing page, and the code reached the window.
            self.assertRegex(out, r"the page reads the bridge's port: \d+")
            self.assertIn("xdg-open: " + os.environ["POMELARK_SITE"] + "/desktop/sign-in?port=", out)
            self.assertRegex(out, r"GET http://127\.0\.0\.1:\d+/callback\?code=<43 characters> -> 303")
            self.assertIn("GET " + os.environ["POMELARK_SITE"] + "/desktop/done -> 200", out)
            self.assertIn("the page received the sign-in code (43 characters)", out)
            self.assertIn("Pomelark ended with status 0", out)
            for name in ("before.png", "after.png"):
                with open(os.path.join(shots, name), "rb") as picture:
                    self.assertEqual(picture.read(8), b"\x89PNG\r\n\x1a\n", name)


if __name__ == "__main__":
    unittest.main()
