"""The site the tests serve: the demo's server (demo/site_server.py), one server for both."""

import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "demo"))
from site_server import Request, Response, SiteServer, first, wait_until  # noqa: E402

__all__ = ["Request", "Response", "SiteServer", "first", "site_from_environment", "wait_until"]


def site_from_environment():
    """The site the build trusts: POMELARK_SITE's host and port, with POMELARK_TLS_DIR's site.crt/site.key."""
    site = urllib.parse.urlsplit(os.environ.get("POMELARK_SITE", "https://127.0.0.2:8443"))
    tls = os.environ["POMELARK_TLS_DIR"]
    return SiteServer(site.hostname, site.port or 443, os.path.join(tls, "site.crt"), os.path.join(tls, "site.key"))
