"""A private D-Bus session bus for one test, and gdbus calls on it."""

import os
import subprocess


class SessionBus:
    def __init__(self):
        self._daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, text=True)
        self.address = self._daemon.stdout.readline().strip()
        if not self.address:
            self._daemon.kill()
            raise RuntimeError("dbus-daemon gave no address")

    def gdbus(self, *args, check=True):
        """Runs `gdbus ARGS --session`-style commands on this bus; gives standard output."""
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        result = subprocess.run(["gdbus", *args], env=env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"gdbus {' '.join(args)} failed: {result.stderr.strip()}")
        return result.stdout

    def activate_action(self, name, object_path, action):
        """org.gtk.Actions.Activate of `action` (no parameter) at `object_path` of bus name `name`."""
        return self.gdbus("call", "--session", "--dest", name, "--object-path", object_path,
                          "--method", "org.gtk.Actions.Activate", action, "[]", "{}")

    def has_name(self, name):
        names = self.gdbus("call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                           "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames")
        return f"'{name}'" in names

    def close(self):
        self._daemon.terminate()
        self._daemon.wait(timeout=10)
        self._daemon.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
