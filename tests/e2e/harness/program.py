"""Runs a program under test with a home of its own and the stand-in opener first on PATH, collects its
output (JSON lines become events) and waits for conditions with time limits."""

import json
import os
import shutil
import subprocess
import tempfile
import threading

from .site import first, wait_until


class Program:
    """`argv` started with HOME and the XDG folders in a temporary folder (or `home`), PATH led by
    `path_first` (a folder, e.g. a StandInOpener's), the caller's DISPLAY, and `bus` (a SessionBus) or
    no session bus at all; with `own_group`, in a process group of its own (which a signal can reach
    whole, as a logout's does, without reaching the test)."""

    def __init__(self, argv, *, home=None, path_first=None, bus=None, env=None, own_group=False):
        self.scratch = tempfile.mkdtemp(prefix="pomelark-e2e-")
        self.home = home or os.path.join(self.scratch, "home")
        os.makedirs(self.home, exist_ok=True)
        runtime_dir = os.path.join(self.scratch, "runtime")
        os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
        environment = {
            "HOME": self.home,
            "PATH": os.pathsep.join(p for p in [path_first, os.environ.get("PATH", "/usr/bin:/bin")] if p),
            "DISPLAY": os.environ["DISPLAY"],
            "LANG": "C.UTF-8",
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime_dir,
            # No bus: an address that leads nowhere, so nothing is auto-launched.
            "DBUS_SESSION_BUS_ADDRESS": bus.address if bus else "unix:path=" + os.path.join(runtime_dir, "no-bus"),
        }
        environment.update(env or {})
        self._lock = threading.Lock()
        self._events, self._stdout, self._stderr = [], [], []
        self.process = subprocess.Popen(argv, env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, bufsize=1,
                                        process_group=0 if own_group else None)
        self._readers = [threading.Thread(target=self._read, args=(self.process.stdout, self._stdout), daemon=True),
                         threading.Thread(target=self._read, args=(self.process.stderr, self._stderr), daemon=True)]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, lines):
        for line in stream:
            with self._lock:
                lines.append(line)
                if lines is self._stdout:
                    try:
                        self._events.append(json.loads(line))
                    except ValueError:
                        pass

    # --- what it said ---------------------------------------------------------------------------
    def events(self, name=None):
        with self._lock:
            return [e for e in self._events if name is None or e.get("event") == name]

    def wait_for_event(self, name, predicate=lambda event: True, timeout=30):
        return wait_until(lambda: first(self.events(name), predicate), timeout,
                          lambda: f"no {name} event; events: {self.events()}; stderr: {self.stderr()}")[0]

    def stderr(self):
        with self._lock:
            return "".join(self._stderr)

    # --- talking to it --------------------------------------------------------------------------
    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def wait_exit(self, timeout=30):
        """The exit status; fails if the program still runs after `timeout` seconds."""
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"still running after {timeout} s; stderr: {self.stderr()}") from None
        for reader in self._readers:
            reader.join(timeout=10)
        return status

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                stream.close()
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)
