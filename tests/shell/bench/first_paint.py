#!/usr/bin/python3
"""Benchmark (never run by ctest): the shell's overhead over bare WebKit.

For the probe (a program on the shell) and for a bare GTK window holding one WebKitGTK web view, both
built in the same tree and run in the same X session, prints:
  - the time from process start to the first paint of a small page: the page reports from its second
    animation frame, which WebKit only runs after the first frame was painted;
  - the resident memory of the program with all its WebKit processes (the sum of their PSS, once the
    page has painted).

  DISPLAY=:91 POMELARK_TLS_DIR=BUILD/tls PYTHONPATH=tests/e2e \\
    /usr/bin/python3 tests/shell/bench/first_paint.py --probe BUILD/tests/shell/shell_probe \\
    --bare BUILD/platform/shell/shell_bench_bare_webview [--runs 5]
"""

import argparse
import os
import statistics
import sys
import threading
import time

from harness import Program, site_from_environment

PAGE = """<!doctype html><title>first paint</title><p>Hello</p><script>
requestAnimationFrame(() => requestAnimationFrame(() =>
  fetch('/report', {method: 'POST', body: JSON.stringify({painted: 1})})));
</script>"""


def descendants(root):
    """`root` and every process below it, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    tree, changed = {root}, True
    while changed:
        changed = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                changed = True
    return tree


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                total += next(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))
        except (OSError, StopIteration):
            pass
    return total


def one_run(site, argv):
    painted = threading.Event()
    site.forget()
    started = time.monotonic()
    with Program(argv) as program:
        while not site.reports():
            if program.process.poll() is not None:
                sys.exit(f"{argv[0]} ended early: {program.stderr()}")
            time.sleep(0.002)
        elapsed = time.monotonic() - started
        time.sleep(1.0)  # let the processes settle before they are weighed
        processes = descendants(program.process.pid)
        memory = pss_kib(processes)
        painted.set()
    return elapsed, memory, len(processes)


def main():
    arguments = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    arguments.add_argument("--probe", required=True)
    arguments.add_argument("--bare", required=True)
    arguments.add_argument("--runs", type=int, default=5)
    options = arguments.parse_args()
    certificate = os.path.join(os.environ["POMELARK_TLS_DIR"], "site.crt")
    results = {"bare WebKit": [], "shell": []}
    with site_from_environment() as site:
        site.page("/", PAGE)
        commands = {"bare WebKit": [options.bare, site.url("/"), certificate],
                    "shell": [options.probe, "--url", site.url("/")]}
        for _ in range(options.runs):  # alternate, so drift of the machine hits both alike
            for name, argv in commands.items():
                results[name].append(one_run(site, argv))
    print(f"{'program':<12} {'first paint (median, min)':>28} {'PSS MiB (median)':>18} {'processes':>10}")
    medians = {}
    for name, runs in results.items():
        times = [r[0] for r in runs]
        memory = statistics.median(r[1] for r in runs) / 1024
        medians[name] = (statistics.median(times), memory)
        print(f"{name:<12} {medians[name][0]*1000:>14.0f} ms, {min(times)*1000:>5.0f} ms {memory:>18.1f} "
              f"{statistics.median(r[2] for r in runs):>10.0f}")
    (bare_time, bare_memory), (shell_time, shell_memory) = medians["bare WebKit"], medians["shell"]
    print(f"shell overhead: {(shell_time - bare_time)*1000:+.0f} ms to first paint, "
          f"{shell_memory - bare_memory:+.1f} MiB PSS ({options.runs} runs each)")


if __name__ == "__main__":
    main()
