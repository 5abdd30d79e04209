"""Waiting with a time limit."""
import time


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
