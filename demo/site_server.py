"""A threaded HTTPS site: pages and handlers by path, every request recorded, and POST /report, through
which a page tells whoever runs the site what it saw (the body is JSON). The demo site and the
end-to-end tests both serve through it."""

import http.server
import json
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field


def wait_until(probe, timeout, describe=lambda: "condition not met"):
    """Polls `probe()` until it gives something truthy, which is returned; fails after `timeout` seconds.
    Waiting is all this does: no test asserts how long anything took."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s: {describe()}")
        time.sleep(0.05)


def first(items, predicate):
    """`(item,)` for the first item for which `predicate` holds, or None: a found item that is itself
    falsy (an empty report, say) still ends a wait_until."""
    return next(((item,) for item in items if predicate(item)), None)


@dataclass
class Request:
    method: str
    target: str  # as sent: path and query
    path: str
    headers: dict
    body: bytes


@dataclass
class Response:
    """An answer. A `body` that is neither bytes nor text is an iterable of bytes, sent piece by piece as
    it yields them; `headers` then give its Content-Length."""
    status: int = 200
    body: bytes | str = b""
    content_type: str = "text/html; charset=utf-8"
    headers: dict = field(default_factory=dict)


class SiteServer:
    """Serves on `host:port` with the given certificate until stop(); usable as a context manager."""

    def __init__(self, host, port, certfile, keyfile):
        self.host, self.port = host, port
        self._routes = {}
        self._requests = []
        self._reports = []
        self._lock = threading.Condition()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certfile, keyfile)
        self._httpd = http.server.ThreadingHTTPServer((host, port), self._handler_class())
        self._httpd.daemon_threads = True
        self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        self._thread = None

    # --- set-up -----------------------------------------------------------------------------
    def page(self, path, body, content_type="text/html; charset=utf-8", headers=None):
        """Serves a fixed answer at `path` (any query)."""
        response = Response(200, body, content_type, headers or {})
        self._routes[path] = lambda request: response

    def handle(self, path, handler):
        """Serves `handler(request) -> Response` at `path`."""
        self._routes[path] = handler

    def url(self, path="/"):
        return f"https://{self.host}:{self.port}{path}"

    # --- what happened ------------------------------------------------------------------------
    def forget(self):
        """Drops the requests and reports recorded so far (e.g. before the next program run)."""
        with self._lock:
            self._requests.clear()
            self._reports.clear()

    def requests(self, path=None):
        with self._lock:
            return [r for r in self._requests if path is None or r.path == path]

    def reports(self):
        with self._lock:
            return list(self._reports)

    def wait_for_report(self, predicate=lambda report: True, timeout=30):
        """The first report (in arrival order) for which `predicate` holds."""
        return wait_until(lambda: first(self.reports(), predicate), timeout,
                          lambda: f"no such report; reports: {self.reports()}")[0]

    def wait_for_request(self, path, timeout=30):
        return wait_until(lambda: first(self.requests(path), lambda request: True), timeout,
                          lambda: f"no request for {path}; requests: {[r.target for r in self.requests()]}")[0]

    # --- life ---------------------------------------------------------------------------------
    def start(self):
        self._thread = threading.Thread(target=self._httpd.serve_forever, name="site", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()
        if self._thread:
            self._thread.join()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # --- serving ------------------------------------------------------------------------------
    def _record(self, request):
        with self._lock:
            self._requests.append(request)
            if request.method == "POST" and request.path == "/report":
                self._reports.append(json.loads(request.body or b"null"))
            self._lock.notify_all()

    def _answer(self, request):
        if request.method == "POST" and request.path == "/report":
            return Response(204, b"", "text/plain")
        route = self._routes.get(request.path)
        return route(request) if route else Response(404, b"not found", "text/plain")

    def _handler_class(self):
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def _serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                path = urllib.parse.urlsplit(self.path).path
                request = Request(self.command, self.path, path, dict(self.headers), body)
                site._record(request)
                response = site._answer(request)
                streamed = not isinstance(response.body, (bytes, str))
                data = response.body.encode() if isinstance(response.body, str) else response.body
                self.send_response(response.status)
                self.send_header("Content-Type", response.content_type)
                if not streamed:
                    self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                for name, value in response.headers.items():
                    self.send_header(name, value)
                self.end_headers()
                if not streamed:
                    self.wfile.write(data)
                    return
                try:
                    for piece in data:
                        self.wfile.write(piece)
                        self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    self.close_connection = True

            do_GET = do_POST = do_HEAD = _serve

            def log_message(self, *args):
                pass

        return Handler
