"""The sign-in bridge while another local program attacks it: a program of the tests holds 2,000
connections to the bridge's port and trickles a byte a second into each, never a whole request line,
opening again every connection the bridge ends. Meanwhile a genuine callback is answered and its code
reaches the page, and a download is saved; once the load has stopped, the program's descriptors and
threads come back to what they were before it."""

import os
import resource
import subprocess
import tempfile
import time
import unittest

from harness import wait_until
from pomelark_case import DONE_URL, PROGRAM, PomelarkCase, new_code, page, send_callback

LOAD = os.environ.get("POMELARK_TRICKLE_LOAD", "")
CONNECTIONS = 2000
# The load stops by itself after this long; the test's own steps need far less of it.
LOAD_SECONDS = 60
# What desktops give a program at its start: the program raises its soft limit to the hard one.
SOFT_LIMIT, HARD_LIMIT = 1024, 4096


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def settled_counts(pid, steady=10, limit=120):
    """(descriptors, threads) of process `pid` once they have stayed the same for `steady` seconds: the
    web view opens some files of its own a few seconds after it starts (its memory monitor's)."""
    deadline = time.monotonic() + limit
    counts, since = None, time.monotonic()
    while time.monotonic() < deadline:
        now = (descriptors(pid), threads(pid))
        if now != counts:
            counts, since = now, time.monotonic()
        elif time.monotonic() - since >= steady:
            return counts
        time.sleep(0.5)
    raise AssertionError(f"the program's descriptors and threads never settled; now {counts}")


def soft_descriptor_limit(pid):
    with open(f"/proc/{pid}/limits") as limits:
        for line in limits:
            if line.startswith("Max open files"):
                return int(line.split()[3])
    raise AssertionError("no descriptor limit in /proc/PID/limits")


class BridgeUnderLoad(PomelarkCase):
    def start_load(self, port):
        """The load program, once it has opened every connection; it ends by itself."""
        load = subprocess.Popen([LOAD, str(port), str(CONNECTIONS), str(LOAD_SECONDS)], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.stop_load, load)
        first_line = load.stdout.readline()
        if first_line != f"holding {CONNECTIONS}\n":
            self.fail(f"the load did not start: {first_line}{load.communicate(timeout=30)}")
        return load

    def stop_load(self, load):
        if load.poll() is None:
            load.terminate()
        load.communicate(timeout=30)

    def test_sign_in_and_downloads_go_on_while_another_program_trickles_into_2000_connections(self):
        if not LOAD:
            self.skipTest("needs POMELARK_TRICKLE_LOAD, the load program")
        if resource.getrlimit(resource.RLIMIT_NOFILE)[1] < CONNECTIONS + 100:
            self.skipTest(f"the load program needs a hard descriptor limit above {CONNECTIONS}")
        home = tempfile.TemporaryDirectory(prefix="pomelark-home-")
        self.addCleanup(home.cleanup)
        downloads = os.path.join(home.name, "Downloads")
        self.site.page("/files/before", b"before", content_type="application/octet-stream",
                       headers={"Content-Disposition": 'attachment; filename="before.bin"'})
        self.site.page("/files/during", b"during", content_type="application/octet-stream",
                       headers={"Content-Disposition": 'attachment; filename="during.bin"'})
        self.site.page("/", page('<a id="before" href="/files/before">before</a>'
                                 '<a id="during" href="/files/during">during</a>'))
        program, loaded = self.start_loaded(argv=["prlimit", f"--nofile={SOFT_LIMIT}:{HARD_LIMIT}", PROGRAM],
                                            home=home.name)
        pid = program.process.pid
        port = loaded["port"]
        self.assertEqual(soft_descriptor_limit(pid), HARD_LIMIT, "the program raises its soft limit at start")

        # Idle, once a callback and a download have run (whatever they make on first use exists) and
        # nothing has changed for a while.
        self.barrier(port)
        self.click(program, loaded, "before")
        wait_until(lambda: os.path.exists(os.path.join(downloads, "before.bin")), 30, lambda: "no first download")
        idle_descriptors, idle_threads = settled_counts(pid)

        load = self.start_load(port)
        # The load is real: the bridge holds as many connections as it may, near a thousand.
        wait_until(lambda: descriptors(pid) >= idle_descriptors + 900, 60,
                   lambda: f"the program holds {descriptors(pid)} descriptors, {idle_descriptors} when idle")

        code = new_code()
        self.assertEqual(send_callback(port, f"/callback?code={code}"), (303, DONE_URL))
        self.assertEqual(self.wait_code(code)["doc"], loaded["doc"])
        self.click(program, loaded, "during")
        saved = os.path.join(downloads, "during.bin")
        wait_until(lambda: os.path.exists(saved) and open(saved, "rb").read() == b"during", 60,
                   lambda: f"the download under the load was not saved; the folder: {os.listdir(downloads)}")
        self.assertIsNone(load.poll(), "the load ended before the callback and the download were done")

        # The load stops by itself; every connection it held is then closed, and the bridge lets go of all.
        self.assertEqual(load.wait(timeout=LOAD_SECONDS + 30), 0)
        wait_until(lambda: descriptors(pid) <= idle_descriptors and threads(pid) <= idle_threads, 60,
                   lambda: f"{descriptors(pid)} descriptors and {threads(pid)} threads, "
                           f"{idle_descriptors} and {idle_threads} when idle")
        self.barrier(port)


if __name__ == "__main__":
    unittest.main()
