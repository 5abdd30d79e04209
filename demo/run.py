#!/usr/bin/env python3
"""Runs Pomelark on the demo site.

    run.py --program PATH --tls DIR --site https://HOST:PORT [--headless --screenshots DIR]

On a desktop the user drives the window and their own browser completes the sign-in. With --headless
(no desktop: a virtual display is already set in DISPLAY) a stand-in browser plays the user's, the
run signs in by itself, saves screenshots of window "main" before and after, prints what happened,
and ends with status 0 once the page has received the sign-in code.
"""
import argparse
import os
import shutil
import re
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pages import serve_demo  # noqa: E402
from site_server import SiteServer, wait_until  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def say(line):
    print(f"demo: {line}", flush=True)


def wait_for(probe, timeout, what):
    try:
        return wait_until(probe, timeout)
    except AssertionError:
        raise SystemExit(f"demo: timed out waiting for {what}") from None


def window_of(pid):
    """The X window id of the program's window "main" (the one titled Pomelark)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Pomelark$"],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def screenshot(window, path):
    # WebKit draws through GL, which a capture of the window alone misses: take the screen, cut the window.
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, check=True).stdout
    field = lambda name: re.search(name + r":\s+(-?\d+)", info).group(1)
    crop = f"{field('Width')}x{field('Height')}+{field('Absolute upper-left X')}+{field('Absolute upper-left Y')}"
    subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", path], check=True, capture_output=True)
    say(f"screenshot of window \"main\": {path}")


def stand_in_browser(folder, ca, log):
    """An `xdg-open` that hands every URL to browser.py in the background, as a desktop's would."""
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as out:
        out.write("#!/bin/sh\n"
                  f"echo \"xdg-open: $1\" >> '{log}'\n"
                  f"'{sys.executable}' '{os.path.join(HERE, 'browser.py')}' --ca '{ca}' --log '{log}' \"$1\""
                  " </dev/null >/dev/null 2>&1 &\n")
    os.chmod(script, 0o755)


def run_headless(args, site):
    scratch = tempfile.mkdtemp(prefix="pomelark-demo-")
    log = os.path.join(scratch, "browser.log")
    open(log, "w").close()
    stand_in_browser(scratch, os.path.join(args.tls, "site.crt"), log)
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, PATH=scratch + os.pathsep + os.environ.get("PATH", ""),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"))
    os.makedirs(args.screenshots, exist_ok=True)
    say(f"starting {args.program}")
    program = subprocess.Popen([args.program], env=env)
    try:
        ready = wait_for(lambda: next((r for r in site.reports() if r.get("event") == "ready"), None), 60,
                         "the site's page in window \"main\"")
        say(f"window \"main\" shows {args.site}/; the page reads the bridge's port: {ready['port']}")
        window = wait_for(lambda: window_of(program.pid), 30, "window \"main\"")
        time.sleep(1)  # let the page settle before the picture
        screenshot(window, os.path.join(args.screenshots, "before.png"))

        say("the user presses \"Sign in\"")
        # The button has the focus; GTK ignores synthetic key events, so the key goes through XTEST.
        subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        signed_in = wait_for(lambda: next((r for r in site.reports() if r.get("event") == "signed-in"), None),
                             60, "the sign-in code to reach the page")
        for line in open(log).read().splitlines():
            say(line)
        say(f"the page received the sign-in code ({len(signed_in['code'])} characters) and shows \"Signed in\"")
        time.sleep(2)  # the compositor's next frames
        screenshot(window, os.path.join(args.screenshots, "after.png"))
        say("the user chooses Quit (Ctrl+Q)")
        subprocess.run(["xdotool", "key", "ctrl+q"], check=True)
        say(f"Pomelark ended with status {program.wait(timeout=30)}")
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
            program.wait(timeout=10)
        time.sleep(1)  # WebKit's own processes end just after the program
        shutil.rmtree(scratch, ignore_errors=True)
    say("done")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--tls", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--headless", action="store_true")
    parser.add_argument("--screenshots", default="screenshots")
    args = parser.parse_args()

    address = urllib.parse.urlsplit(args.site)
    site = SiteServer(address.hostname, address.port or 443, os.path.join(args.tls, "site.crt"),
                      os.path.join(args.tls, "site.key"))
    with serve_demo(site):
        say(f"the demo site is up on {args.site}")
        if args.headless:
            return run_headless(args, site)
        return subprocess.call([args.program])


if __name__ == "__main__":
    sys.exit(main())
