#!/usr/bin/env python3
"""Time from start to the main dialog shown, offscreen.

Starts orlemo-snapshot --shown-time (the program's own start-up: the UI runtime, the
application object's InitInstance, the main dialog with its first listing) RUNS times. Each
run prints CLOCK_MONOTONIC at the first turn of the dialog's event loop after it was shown;
the time from just before the process was spawned to that moment is one sample.
C: points at a small folder, so that the figure is the window's and not the folder's.

Usage: bench/app/startup.py [BUILD_DIR] [RUNS]   (default build/test, 15 runs)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/test"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
tool = os.path.join(build, "tests", "app", "orlemo-snapshot")
if not os.access(tool, os.X_OK):
    sys.exit(f"{tool} is missing: build the tests first (./test.sh or cmake --build {build})")

with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as runtime:
    for name in ("docs", "photos"):
        os.mkdir(os.path.join(folder, name))
    for name in ("notes.txt", "report.doc", "data.bin"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"x" * 1000)
    os.chmod(runtime, 0o700)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime,
               ORLEMO_DRIVES=f"C={folder}")
    samples = []
    for _ in range(runs + 1):
        start = time.monotonic_ns()
        out = subprocess.run([tool, "--shown-time"], env=env, check=True,
                             capture_output=True, text=True).stdout
        samples.append((int(out.split()[0]) - start) / 1e6)
    samples = samples[1:]  # the first run warms the page cache
    samples.sort()
    print(f"start to dialog shown, offscreen, {runs} runs: median {statistics.median(samples):.1f} ms"
          f" (min {samples[0]:.1f}, max {samples[-1]:.1f})")
