"""The fixture of the program's end-to-end tests: the local site, a stand-in opener, the program in its real
window, and what a test does to that window (clicks, minimising) or to its sign-in listener (callbacks)."""

import errno
import http.client
import os
import secrets
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from harness import Program, SiteServer, StandInOpener, site_from_environment, wait_until

PROGRAM = os.environ.get("POMELARK_PROGRAM", "")
SITE = os.environ.get("POMELARK_SITE", "https://127.0.0.2:8443")
SITE_HOST = urllib.parse.urlsplit(SITE).hostname
DONE_URL = SITE + "/desktop/done"

# Preloaded into every run: it writes WINDOW_CREATED on standard error for each window the program creates.
WINDOW_WATCH = os.environ.get("POMELARK_WINDOW_WATCH_SHIM", "")
WINDOW_CREATED = "window watch: a window was created"

# Every page of the tests starts with this. `report` posts what the page saw to its own server, tagged with
# the document it comes from (`doc`, new for every load) and its address. A page reports {loaded: ...} once
# loaded, with the port it was told, its viewport and the centre of every element that has an id, so the
# test can click there. Every sign-in code handed to the page is reported.
PAGE_HEAD = """<script>
const DOC = Math.random().toString(36).slice(2);
function report(o) {
  o.doc = DOC; o.href = location.href;
  return fetch('/report', {method: 'POST', body: JSON.stringify(o)});
}
window.__pomelarkDesktopCode = function (code) { report({code: code}); };
addEventListener('load', function () {
  const boxes = {};
  for (const e of document.querySelectorAll('[id]')) {
    const r = e.getBoundingClientRect();
    boxes[e.id] = [r.left + r.width / 2, r.top + r.height / 2];
  }
  const desktop = window.__POMELARK_DESKTOP__;
  report({loaded: true, port: desktop ? desktop.port : null, viewport: [innerWidth, innerHeight], boxes: boxes});
});
</script>"""

# Big enough to hit with the pointer, stacked one below the other.
CLICKABLE_STYLE = "<style>a, button { display: block; margin: 8px; padding: 12px; font-size: 18px; }</style>"


def page(body="", first_script=""):
    """A page of the tests; `first_script` is the first script of its <head>, before the page's own."""
    return (f"<!doctype html><html><head><meta charset=utf-8>{first_script}{PAGE_HEAD}{CLICKABLE_STYLE}"
            f"</head><body>{body}</body></html>")


def new_code():
    """A well-formed sign-in code: 43 characters of [A-Za-z0-9_-]."""
    return secrets.token_urlsafe(32)[:43]


def xdotool(*args):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)
    return result.stdout.split()


def free_port(host):
    """A port that nobody listens on now (the caller binds it next)."""
    with socket.socket() as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]


def start_site(make, timeout=180):
    """`make()` started; other tests on this machine may hold the address for a while, so wait for it."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return make().start()
        except OSError as error:
            if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                raise
            time.sleep(1)


def loopback_listeners(pid):
    """{port: descriptor} of the sockets that process `pid` listens on at 127.0.0.1."""
    inodes = {}
    with open(f"/proc/{pid}/net/tcp") as table:
        for row in list(table)[1:]:
            fields = row.split()
            address, port = fields[1].split(":")
            if address == "0100007F" and fields[3] == "0A":  # 127.0.0.1, little-endian; LISTEN
                inodes[f"socket:[{fields[9]}]"] = int(port, 16)
    listeners = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue  # closed meanwhile
        if target in inodes:
            listeners[inodes[target]] = int(fd)
    return listeners


def processes():
    """(pid, name, state letter, parent pid) of every process now; one that ends meanwhile is left out."""
    table = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        fields = text.rsplit(")", 1)[1].split()
        table.append((int(entry), text[text.index("(") + 1:text.rindex(")")], fields[0], int(fields[1])))
    return table


def process_state(pid):
    """The state letter of process `pid` ("R", "S", "Z" ...), or None when there is none."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def send_callback(port, target):
    """GET `target` on the sign-in listener: (status, Location)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request("GET", target)
        response = connection.getresponse()
        response.read()
        return response.status, response.getheader("Location")
    finally:
        connection.close()


class PomelarkCase(unittest.TestCase):
    """Starts the site (and a stand-in opener) for each test and stops it after."""

    opener_status = 0

    def setUp(self):
        if not PROGRAM or not WINDOW_WATCH or not os.environ.get("DISPLAY"):
            self.skipTest("needs POMELARK_PROGRAM, POMELARK_WINDOW_WATCH_SHIM and a DISPLAY with a window manager")
        if not shutil.which("xdotool"):
            self.skipTest("needs xdotool")
        self.site = start_site(site_from_environment)
        self.addCleanup(self.site.stop)
        scratch = tempfile.TemporaryDirectory(prefix="pomelark-opener-")
        self.addCleanup(scratch.cleanup)
        self.opener = StandInOpener(scratch.name, exit_status=self.opener_status)

    # --- the program ----------------------------------------------------------------------------
    def start(self, argv=None, preload=(), **options):
        """A run of the program (or of `argv`) with the stand-in opener first on PATH, the window watch and
        the shims `preload` preloaded."""
        env = {"LD_PRELOAD": " ".join([WINDOW_WATCH, *preload])}
        program = Program(argv or [PROGRAM], path_first=self.opener.directory, env=env, **options)
        self.addCleanup(program.__exit__)
        return program

    def windows_created(self, program):
        return program.stderr().count(WINDOW_CREATED)

    def start_loaded(self, **options):
        """The program, once the site's first page has loaded in window "main": (program, its report)."""
        program = self.start(**options)
        return program, self.wait_loaded(path="/")

    def wait_loaded(self, path=None, site=None, after=None):
        """The next {loaded} report of a page (at `path`) other than the document of the report `after`."""
        site = site or self.site
        return site.wait_for_report(lambda r: r.get("loaded") and (path is None or r["href"].endswith(path))
                                    and (after is None or r["doc"] != after["doc"]))

    def other_origin(self):
        """Another origin than the site's, served as trusted as the site: its host with another port."""
        tls = os.environ["POMELARK_TLS_DIR"]
        port = free_port(SITE_HOST)
        other = start_site(lambda: SiteServer(SITE_HOST, port, os.path.join(tls, "site.crt"),
                                              os.path.join(tls, "site.key")))
        self.addCleanup(other.stop)
        return other

    # --- its window -----------------------------------------------------------------------------
    def visible_windows(self, program):
        return xdotool("search", "--onlyvisible", "--pid", str(program.process.pid))

    def main_window(self, program):
        """Window "main", the one window of the program that is shown."""
        windows = wait_until(lambda: self.visible_windows(program), 30, lambda: "no window is shown")
        self.assertEqual(len(windows), 1, "the program shows one window")
        return windows[0]

    def click(self, program, loaded, element):
        """A real click on the element (by id) of the page that reported `loaded`."""
        window = self.main_window(program)
        geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window))
        # The page fills the window's width and its bottom; above it is the menu bar.
        top = int(geometry["HEIGHT"]) - loaded["viewport"][1]
        x, y = loaded["boxes"][element]
        xdotool("windowactivate", "--sync", window)
        xdotool("mousemove", "--window", window, str(int(x)), str(int(top + y)), "click", "1")

    # --- its sign-in listener -------------------------------------------------------------------
    def wait_code(self, code):
        """The report of the site's page that was handed `code`."""
        return self.site.wait_for_report(lambda r: r.get("code") == code)

    def barrier(self, port):
        """A callback whose code reaches the page shown: once its report is in, the window has handled
        everything that was posted before it, and the page reporting it is the one shown now."""
        code = new_code()
        self.assertEqual(send_callback(port, f"/callback?code={code}"), (303, DONE_URL))
        return self.wait_code(code)

    def codes_received(self, site=None):
        return [r["code"] for r in (site or self.site).reports() if "code" in r]
