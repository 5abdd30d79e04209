"""The end of a sign-in, in the real window: the browser's callbacks on the loopback port, their answers,
the codes handed to the site's page, and window "main" brought back and focused."""

import socket
import unittest

from harness import wait_until
from pomelark_case import DONE_URL, PomelarkCase, new_code, page, send_callback, xdotool


def read_answer(connection):
    """(status, Location) of the answer on `connection`, which the listener closes after it."""
    data = b""
    while chunk := connection.recv(4096):
        data += chunk
    lines = data.decode("ascii").split("\r\n")
    headers = dict(line.split(": ", 1) for line in lines[1:] if ": " in line)
    return int(lines[0].split()[1]), headers.get("Location")


class SignIn(PomelarkCase):
    def minimise(self, program):
        window = self.main_window(program)
        xdotool("windowminimize", "--sync", window)
        wait_until(lambda: not self.visible_windows(program), 30, lambda: "the window is still shown")
        return window

    def wait_restored_and_focused(self, program, window):
        wait_until(lambda: self.visible_windows(program) == [window], 30, lambda: "the window did not come back")
        wait_until(lambda: xdotool("getactivewindow") == [window], 30,
                   lambda: f"the active window is {xdotool('getactivewindow')}, not {window}")

    def test_each_code_reaches_the_page_once(self):
        self.site.page("/", page())
        program, loaded = self.start_loaded()
        port = loaded["port"]
        codes = [new_code(), "-_" + "Az09" * 31 + "xy", new_code()]  # the middle one: 128 characters
        for code in codes:
            self.assertEqual(send_callback(port, f"/callback?code={code}"), (303, DONE_URL))
            self.wait_code(code)
        self.assertEqual(send_callback(port, "/callback?code=" + "c" * 42), (404, None), "a code too short")
        last = self.barrier(port)
        self.assertEqual(self.codes_received(), codes + [last["code"]])
        self.assertEqual({r["doc"] for r in self.site.reports()}, {loaded["doc"]}, "the page stayed")

    def test_the_window_comes_back_to_the_front_with_the_code(self):
        self.site.page("/", page())
        program, loaded = self.start_loaded()
        window = self.main_window(program)
        another_application = self.main_window(self.start())
        cases = [
            ("minimised", lambda: self.minimise(program)),
            ("behind another application's window", lambda: xdotool("windowactivate", "--sync", another_application)),
        ]
        for name, put_away in cases:
            with self.subTest(name):
                put_away()
                wait_until(lambda: xdotool("getactivewindow") != [window], 30, lambda: "the window is still active")
                code = new_code()
                self.assertEqual(send_callback(loaded["port"], f"/callback?code={code}"), (303, DONE_URL))
                self.wait_restored_and_focused(program, window)
                self.assertEqual(self.wait_code(code)["doc"], loaded["doc"])

    def test_a_page_of_another_origin_receives_nothing_and_the_window_still_comes_back(self):
        other = self.other_origin()
        other.page("/", page(f'<a id="back" href="{self.site.url("/back")}">back</a>'))
        self.site.page("/", page(f'<a id="away" href="{other.url("/")}">away</a>'))
        self.site.page("/back", page())
        program, loaded = self.start_loaded()
        self.click(program, loaded, "away")
        foreign = self.wait_loaded(site=other)

        window = self.minimise(program)
        self.assertEqual(send_callback(loaded["port"], f"/callback?code={new_code()}"), (303, DONE_URL))
        self.wait_restored_and_focused(program, window)

        # Back on the site: its page gets the next code, and the page of the other origin got none.
        self.click(program, foreign, "back")
        self.wait_loaded(path="/back")
        last = self.barrier(loaded["port"])
        self.assertEqual(self.codes_received(), [last["code"]])
        self.assertEqual(self.codes_received(other), [])

    def test_two_callbacks_at_once_each_get_their_answer(self):
        self.site.page("/", page())
        program, loaded = self.start_loaded()
        first, second = new_code(), new_code()
        with socket.create_connection(("127.0.0.1", loaded["port"]), timeout=30) as slow, \
                socket.create_connection(("127.0.0.1", loaded["port"]), timeout=30) as quick:
            # The first has sent half its request line when the second comes, whole, and is answered.
            slow.sendall(b"GET /callback?code=" + first.encode()[:20])
            quick.sendall(f"GET /callback?code={second} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
            self.assertEqual(read_answer(quick), (303, DONE_URL))
            slow.sendall(first.encode()[20:] + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            self.assertEqual(read_answer(slow), (303, DONE_URL))
        self.wait_code(first)
        last = self.barrier(loaded["port"])
        self.assertEqual(self.codes_received(), [second, first, last["code"]])


if __name__ == "__main__":
    unittest.main()
