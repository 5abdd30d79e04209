"""End-to-end harness: a local HTTPS site, a stand-in system opener, a session bus and a program runner.

Standard library only; see README.md beside this file.
"""

from .opener import StandInOpener
from .program import Program
from .session_bus import SessionBus
from .site import Response, SiteServer, site_from_environment, wait_until

__all__ = ["Program", "Response", "SessionBus", "SiteServer", "StandInOpener", "site_from_environment", "wait_until"]
