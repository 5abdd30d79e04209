"""Closing the program every way a desktop closes one: it never crashes, its web processes end with it,
a download it had not finished leaves nothing behind, and Quit is the user's key in every window."""

import os
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from harness import Response, SessionBus, wait_until
from pomelark_case import PomelarkCase, page, process_state, processes, xdotool

APP_ID = "com.pomelark.desktop"
APP_PATH = "/com/pomelark/desktop"
WEB_PROCESS = "WebKitWebProces"  # as the system keeps its name: 15 bytes

# Reports {busy} and from then on never gives its process back.
BUSY_PAGE = page(
    "<p>busy</p><script>addEventListener('load', () => setTimeout(() => "
    "report({busy: true}).then(() => { for (;;) {} }), 100));</script>")


def descendants(pid):
    """(pid, name) of every process below `pid`."""
    children = {}
    for child, name, _, parent in processes():
        children.setdefault(parent, []).append((child, name))
    found, waiting = [], [pid]
    while waiting:
        for child in children.get(waiting.pop(), []):
            found.append(child)
            waiting.append(child[0])
    return found


def is_running(pid):
    """Whether process `pid` exists and has not ended (a zombie has)."""
    return process_state(pid) not in (None, "Z")


def wm_close(window):
    """The window manager's close (openbox binds it to Alt+F4), as its title bar's button does it."""
    xdotool("windowactivate", "--sync", window, "key", "alt+F4")


def ctrl_w(window):
    xdotool("windowactivate", "--sync", window, "key", "ctrl+w")


def ctrl_q(window):
    xdotool("windowactivate", "--sync", window, "key", "ctrl+q")


class AccessibilityBus:
    """An accessibility bus announced on the display (the root window's AT_SPI_BUS), as at-spi-bus-launcher
    announces it on any desktop, run on a session bus of its own; the display's earlier announcement, if
    any, is put back afterwards."""

    def __enter__(self):
        self._earlier = self._announced()
        self._home = tempfile.TemporaryDirectory(prefix="pomelark-a11y-")
        self._bus = SessionBus()
        env = dict(os.environ, HOME=self._home.name, DBUS_SESSION_BUS_ADDRESS=self._bus.address)
        self._launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.address = wait_until(lambda: self._announced() != self._earlier and self._announced(), 30,
                                  lambda: "at-spi-bus-launcher announced no bus")
        return self

    def _announced(self):
        out = subprocess.run(["xprop", "-root", "AT_SPI_BUS"], capture_output=True, text=True).stdout
        return out.split('"')[1] if '"' in out else None

    def applications(self):
        """The names of the applications registered with the accessibility registry."""
        def call(*args):
            return subprocess.run(["gdbus", "call", "--address", self.address, *args], capture_output=True,
                                  text=True, timeout=30).stdout
        roots = call("--dest", "org.a11y.atspi.Registry", "--object-path", "/org/a11y/atspi/accessible/root",
                     "--method", "org.a11y.atspi.Accessible.GetChildren")
        names = []
        for unique_name in [part.split("'")[1] for part in roots.split("(")[1:] if "'" in part]:
            names.append(call("--dest", unique_name, "--object-path", "/org/a11y/atspi/accessible/root",
                              "--method", "org.freedesktop.DBus.Properties.Get", "org.a11y.atspi.Accessible",
                              "Name"))
        return names

    def __exit__(self, *exc):
        self._launcher.terminate()
        self._launcher.wait(timeout=10)
        if self._earlier:
            subprocess.run(["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", self._earlier])
        else:
            subprocess.run(["xprop", "-root", "-remove", "AT_SPI_BUS"])
        self._bus.close()
        self._home.cleanup()


class Closing(PomelarkCase):
    def test_closing_after_load_never_crashes_without_a_session_bus(self):
        # GTK 4.8 crashed in 4 of 10 such closes while the display announced an accessibility bus and the
        # program had no session bus: 12 runs of each find that every time (a miss: 0.6^12, 0.2%).
        self.site.page("/", page())
        with AccessibilityBus() as accessibility:
            for name, close in [("Ctrl+W", ctrl_w), ("the window manager's close", wm_close)]:
                for run in range(12):
                    with self.subTest(name, run=run):
                        self.site.forget()
                        program, _ = self.start_loaded()
                        window = self.main_window(program)
                        if run == 0:
                            # Accessibility works on the announced bus all the same.
                            wait_until(lambda: any(APP_ID in n for n in accessibility.applications()), 30,
                                       lambda: f"not on the accessibility bus: {accessibility.applications()}")
                        close(window)
                        self.assertEqual(program.wait_exit(), 0, program.stderr())
                        self.assertNotIn("CRITICAL", program.stderr())

    def test_web_processes_end_with_the_program_when_its_page_is_busy(self):
        def sigterm(program, window):
            os.kill(program.process.pid, signal.SIGTERM)

        cases = [("Ctrl+W", lambda program, window: ctrl_w(window)),
                 ("the window manager's close", lambda program, window: wm_close(window)),
                 ("Ctrl+Q", lambda program, window: ctrl_q(window)),
                 ("SIGTERM", sigterm)]
        self.site.page("/", BUSY_PAGE)
        for name, close in cases:
            with self.subTest(name):
                self.site.forget()
                program = self.start()
                self.site.wait_for_report(lambda r: r.get("busy"))
                window = self.main_window(program)
                web = [pid for pid, process in descendants(program.process.pid) if process == WEB_PROCESS]
                self.assertTrue(web, "the page has a web process")
                close(program, window)
                self.assertEqual(program.process.wait(timeout=30), 0)
                # Left alone, WebKit's watchdog aborts such a process 10 s after the program has gone.
                ended = time.monotonic()
                wait_until(lambda: not any(is_running(pid) for pid in web), 3,
                           lambda: f"web processes {web} still run {time.monotonic() - ended:.1f} s after the exit")
                program.stop()

    def test_a_download_that_a_signal_interrupts_leaves_nothing(self):
        release = threading.Event()
        self.addCleanup(release.set)

        def stalled(request):
            def pieces():
                yield b"x" * 65536
                release.wait(60)
            return Response(200, pieces(), "application/octet-stream",
                            {"Content-Disposition": 'attachment; filename="big.bin"', "Content-Length": str(2 ** 30)})

        self.site.handle("/files/big", stalled)
        self.site.page("/", page('<a id="big" href="/files/big">big</a>'))
        cases = [("SIGTERM to the process group", os.killpg, signal.SIGTERM),
                 ("SIGINT to the process group", os.killpg, signal.SIGINT),
                 ("SIGHUP to the program", os.kill, signal.SIGHUP)]
        for name, send, number in cases:
            with self.subTest(name):
                self.site.forget()
                home = tempfile.TemporaryDirectory(prefix="pomelark-home-")
                self.addCleanup(home.cleanup)
                downloads = os.path.join(home.name, "Downloads")
                program, loaded = self.start_loaded(home=home.name, own_group=True)
                self.click(program, loaded, "big")
                partial = os.path.join(downloads, "big.bin.wkdownload")
                wait_until(lambda: os.path.exists(partial) and os.path.getsize(partial) > 0, 30,
                           lambda: f"no download under way: {os.listdir(downloads) if os.path.isdir(downloads) else []}")
                send(program.process.pid, number)
                self.assertEqual(program.wait_exit(), 0, program.stderr())
                self.assertEqual(os.listdir(downloads), [])
                if send is os.killpg:
                    # Let what is left of the group go before the next case.
                    wait_until(lambda: not descendants(program.process.pid), 10, lambda: "the group still runs")

    def test_quit_is_the_users_key_in_the_about_window(self):
        self.site.page("/", page())
        with SessionBus() as bus:
            program = self.start(bus=bus)
            self.wait_loaded(path="/")
            main = self.main_window(program)
            wait_until(lambda: bus.has_name(APP_ID), 30, lambda: f"{APP_ID} is not on the bus")

            def about_window():
                bus.activate_action(APP_ID, APP_PATH, "about")
                found = wait_until(lambda: [w for w in self.visible_windows(program) if w != main], 30,
                                   lambda: "no About window")
                return found[0]

            # A close in the About window closes only About.
            wm_close(about_window())
            wait_until(lambda: self.visible_windows(program) == [main], 30, lambda: "About stayed")
            self.assertIsNone(program.process.poll(), "the program runs on")

            ctrl_q(about_window())
            self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
