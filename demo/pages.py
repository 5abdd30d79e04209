"""The demo site: the pages of a web application that signs its users in through the desktop app."""

import html
import re
import secrets

from site_server import Response

HOME = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Pomelark demo</title>
<style>
  body { font: 16px/1.5 system-ui, sans-serif; margin: 0; background: #fff8ec; color: #2b2118; }
  main { max-width: 40rem; margin: 4rem auto; padding: 2rem; background: #fff; border-radius: 1rem;
         box-shadow: 0 0.5rem 2rem #0001; }
  h1 { margin-top: 0; color: #c4532d; }
  button { font: inherit; padding: 0.6rem 1.4rem; border: 0; border-radius: 0.5rem; background: #c4532d;
           color: #fff; cursor: pointer; }
  #state.signed-in { color: #2f7d3b; font-weight: bold; }
  li { margin: 0.3rem 0; }
</style></head>
<body><main>
  <h1>Pomelark demo</h1>
  <p id="bridge">Not running inside Pomelark.</p>
  <p id="state">Signed out.</p>
  <p><button id="sign-in" autofocus>Sign in</button></p>
  <ul>
    <li><a href="/files/report.pdf">Download a report</a> (saved in ~/Downloads)</li>
    <li><a href="https://example.com/">A page of another site</a> (opens in this window)</li>
    <li><a href="mailto:support@example.com">Write to support</a> (opens your mail program)</li>
  </ul>
</main>
<script>
  const desktop = window.__POMELARK_DESKTOP__;
  const report = (what) => fetch("/report", {method: "POST", body: JSON.stringify(what)});
  if (desktop) {
    document.getElementById("bridge").textContent = "Pomelark listens for sign-ins on port " + desktop.port + ".";
  }
  // The desktop app calls this with the code of a sign-in completed in the system browser.
  window.__pomelarkDesktopCode = (code) => {
    const state = document.getElementById("state");
    state.textContent = "Signed in (code " + code.slice(0, 6) + "…).";
    state.className = "signed-in";
    // Told once the new text has been drawn.
    requestAnimationFrame(() => requestAnimationFrame(() => report({event: "signed-in", code: code})));
  };
  document.getElementById("sign-in").addEventListener("click", () => {
    // A page under /desktop/ runs in the system browser: the app hands it over.
    location.href = "/desktop/sign-in" + (desktop ? "?port=" + desktop.port : "");
  });
  report({event: "ready", port: desktop ? desktop.port : null});
</script>
</body></html>
"""

SIGN_IN = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Sign in to the Pomelark demo</title></head>
<body style="font: 16px/1.5 system-ui, sans-serif; margin: 4rem auto; max-width: 36rem">
  <h1>Sign in</h1>
  <p>This page runs in your browser. Signing in sends you back to the desktop app.</p>
  <p><a id="continue" href="{callback}">Continue as demo user</a></p>
</body></html>
"""

DONE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Signed in</title></head>
<body style="font: 16px/1.5 system-ui, sans-serif; margin: 4rem auto; max-width: 36rem">
  <h1>Sign-in complete</h1>
  <p>You are signed in to the desktop app. You can close this tab.</p>
</body></html>
"""

REPORT_PDF = (b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
              b"2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
              b"3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>endobj\n"
              b"trailer<</Root 1 0 R>>\n%%EOF\n")


def sign_in(request):
    """The browser's sign-in page: links to the desktop app's loopback callback with a fresh code."""
    match = re.search(r"(?:^|&)port=([0-9]{1,5})(?:&|$)", request.target.partition("?")[2])
    if not match or not 0 < int(match.group(1)) < 65536:
        return Response(400, "This page is opened by the Pomelark desktop app.", "text/plain; charset=utf-8")
    code = secrets.token_urlsafe(32)  # 43 URL-safe characters
    callback = f"http://127.0.0.1:{int(match.group(1))}/callback?code={code}"
    return Response(200, SIGN_IN.format(callback=html.escape(callback)))


def serve_demo(site):
    """Puts the demo's pages on `site` (a SiteServer)."""
    site.page("/", HOME)
    site.handle("/desktop/sign-in", sign_in)
    site.page("/desktop/done", DONE)
    site.page("/files/report.pdf", REPORT_PDF, "application/pdf",
              {"Content-Disposition": 'attachment; filename="report.pdf"'})
    return site
