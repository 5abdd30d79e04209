#!/usr/bin/env python3
"""A stand-in for the system browser, for runs without a desktop: `browser.py --ca CERT --log FILE URL`.

It opens what the desktop app hands to the system: a sign-in page of the demo site is fetched, its
"Continue" link to the app's loopback callback is followed, and so is the callback's redirect to the
site's closing page, as a browser would. Other URLs are only noted. Each step goes to the log.
"""
import argparse
import http.client
import re
import ssl
import sys
import urllib.parse


def fetch(url, ca):
    """(status, headers, body) of a GET of `url`, without following redirects."""
    parts = urllib.parse.urlsplit(url)
    if parts.scheme == "https":
        connection = http.client.HTTPSConnection(parts.hostname, parts.port or 443, timeout=10,
                                                 context=ssl.create_default_context(cafile=ca))
    else:
        connection = http.client.HTTPConnection(parts.hostname, parts.port or 80, timeout=10)
    target = parts.path or "/"
    if parts.query:
        target += "?" + parts.query
    connection.request("GET", target, headers={"User-Agent": "pomelark-demo-browser"})
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, dict(response.getheaders()), body.decode("utf-8", "replace")


def redacted(url):
    """The URL with the value of its sign-in code hidden: a log is no place for it."""
    return re.sub(r"([?&]code=)([^&#]*)", lambda m: f"{m.group(1)}<{len(m.group(2))} characters>", url)


def browse(url, ca, log):
    for _ in range(5):  # a short chain: sign-in page, callback, closing page
        if urllib.parse.urlsplit(url).scheme not in ("http", "https"):
            log(f"browser: would hand {url} to its own handler")
            return
        status, headers, body = fetch(url, ca)
        log(f"browser: GET {redacted(url)} -> {status}")
        if status in (301, 302, 303, 307, 308):
            url = urllib.parse.urljoin(url, headers["Location"])
            continue
        link = re.search(r'id="continue" href="([^"]+)"', body)
        if not link:
            title = re.search(r"<h1>(.*?)</h1>", body)
            log(f"browser: shows \"{title.group(1) if title else url}\"")
            return
        url = link.group(1).replace("&amp;", "&")
        log("browser: the user clicks \"Continue\"")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ca", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("url")
    args = parser.parse_args()
    with open(args.log, "a") as out:
        def log(line):
            out.write(line + "\n")
            out.flush()
        try:
            browse(args.url, args.ca, log)
        except (OSError, http.client.HTTPException, KeyError) as error:
            log(f"browser: {args.url} failed: {error}")
            sys.exit(1)


if __name__ == "__main__":
    main()
