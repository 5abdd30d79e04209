#!/usr/bin/env python3
"""Writes benchmark_urls.txt: a few thousand realistic URLs for url_benchmark, made from fixed word lists with a fixed
random seed, so that the file is the same on every run.

A line is either an absolute URL, or a base URL, a tab and a reference to resolve against it."""

import random
from pathlib import Path

rng = random.Random(20240601)

DOMAINS = [
    "www.example.com", "example.org", "news.example.net", "shop.example.co.uk", "api.github.com", "docs.python.org",
    "en.wikipedia.org", "www.youtube.com", "cdn.jsdelivr.net", "fonts.googleapis.com", "mail.google.com",
    "static.xx.fbcdn.net", "images-na.ssl-images-amazon.com", "www.bbc.co.uk", "login.microsoftonline.com",
    "accounts.pomelark.example", "app.pomelark.example", "s3.eu-west-1.amazonaws.com", "stackoverflow.com",
    "WWW.Example.COM", "Intranet.Corp.Example", "a.b.c.d.e.example.com", "localhost",
]
IDN_DOMAINS = [
    "bücher.de", "münchen.de", "例え.jp", "пример.рф", "παράδειγμα.δοκιμή", "straße.example", "café.fr",
    "xn--nxasmm1c.com", "ñandú.com.ar", "日本語.example",
]
IPV4 = ["127.0.0.1", "192.168.1.1", "10.0.0.254", "172.16.31.7", "0x7f.0.0.1", "3232235777", "8.8.8.8"]
IPV6 = ["[::1]", "[2001:db8::1]", "[2001:0db8:0000:0000:0000:ff00:0042:8329]", "[fe80::1ff:fe23:4567:890a]",
        "[::ffff:192.0.2.128]", "[2606:4700:4700::1111]"]
WORDS = [
    "index", "about", "blog", "2024", "05", "article", "products", "search", "user", "settings", "api", "v1", "v2",
    "items", "download", "assets", "images", "css", "js", "static", "docs", "reference", "library", "stdtypes",
    "wiki", "Main_Page", "watch", "results", "desktop", "done", "callback", "en-US", "tags", "questions",
    "how-to-parse-a-url-in-c%2B%2B", "the-quick-brown-fox-jumps-over-the-lazy-dog", "caf%C3%A9", "..", ".",
]
EXTENSIONS = ["", "", "", ".html", ".php", ".png", ".js", ".css", ".json", "/"]
KEYS = ["q", "id", "page", "utm_source", "utm_medium", "utm_campaign", "ref", "lang", "sort", "code", "state", "v"]
VALUES = ["1", "42", "newsletter", "email", "spring+sale", "hello%20world", "caf%C3%A9", "a%2Fb", "en", "desc",
          "dQw4w9WgXcQ", "x" * 40, "ünïcödé", "a b", "&amp;", ""]


def path():
    depth = rng.choice([0, 1, 1, 2, 2, 3, 4, 6])
    parts = [rng.choice(WORDS) for _ in range(depth)]
    return "/" + "/".join(parts) + (rng.choice(EXTENSIONS) if parts else "")


def query():
    if rng.random() < 0.55:
        return ""
    pairs = [f"{rng.choice(KEYS)}={rng.choice(VALUES)}" for _ in range(rng.choice([1, 1, 2, 3, 5]))]
    return "?" + "&".join(pairs)


def fragment():
    return rng.choice(["", "", "", "", "#top", "#section-2", "#L10-L20", "#:~:text=url"])


def host():
    r = rng.random()
    if r < 0.78:
        return rng.choice(DOMAINS)
    if r < 0.86:
        return rng.choice(IDN_DOMAINS)
    if r < 0.93:
        return rng.choice(IPV4)
    return rng.choice(IPV6)


def port():
    return rng.choice([""] * 8 + [":443", ":8080", ":80", ":3000"])


def absolute():
    r = rng.random()
    if r < 0.90:
        scheme = rng.choice(["https"] * 6 + ["http"] * 2 + ["HTTPS", "wss"])
        userinfo = "user:pa%20ss@" if rng.random() < 0.02 else ""
        return f"{scheme}://{userinfo}{host()}{port()}{path()}{query()}{fragment()}"
    if r < 0.94:
        return rng.choice(["file:///home/user/docs/report.pdf", "file:///C:/Windows/System32/drivers/etc/hosts",
                           "file://server/share/folder/file.txt", "file:///tmp/a%20b/../c.txt"])
    return rng.choice(["mailto:someone@example.com?subject=Hello%20there", "data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==",
                       "about:blank", "javascript:void(0)", "blob:https://example.com/550e8400-e29b-41d4-a716-446655440000",
                       "git+ssh://git@github.com/org/repo.git", "urn:isbn:0451450523", "tel:+1-201-555-0123"])


def reference():
    r = rng.random()
    if r < 0.3:
        return path() + query()
    if r < 0.5:
        return "/".join(rng.choice(WORDS) for _ in range(rng.choice([1, 2, 3]))) + query()
    if r < 0.6:
        return "../" * rng.choice([1, 2]) + rng.choice(WORDS) + rng.choice(EXTENSIONS)
    if r < 0.7:
        return query() or "?page=2"
    if r < 0.8:
        return fragment() or "#top"
    if r < 0.9:
        return f"//{host()}{path()}"
    return absolute()


def main():
    lines = []
    for _ in range(3000):
        lines.append(absolute())
    for _ in range(1500):
        base = f"https://{rng.choice(DOMAINS)}{path()}{query()}"
        lines.append(f"{base}\t{reference()}")
    Path(__file__).with_name("benchmark_urls.txt").write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
