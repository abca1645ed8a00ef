#!/usr/bin/env python3
"""size-text of 10,000 different strings against Tk's `font measure` of the
same strings (wish 8.6 under Xvfb, DejaVu Sans at 12 pixels); best of five
passes inside each program. Run by hand:

    bench/text_bench.py [path/to/kesto]
"""
import os
import shutil
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
kesto = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release/kesto")
n = next(n for n in range(40, 200) if not os.path.exists(f"/tmp/.X{n}-lock"))
xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    while not os.path.exists(f"/tmp/.X11-unix/X{n}"):
        time.sleep(0.05)
    env = dict(os.environ, DISPLAY=f":{n}")
    runs = [("KESTO", [kesto, "-cs", os.path.join(here, "text", "measure.k")])]
    if shutil.which("wish"):
        runs.append(("Tk", ["wish", os.path.join(here, "text", "measure.tcl")]))
    for name, command in runs:
        out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300).stdout
        print(name, out.strip())
finally:
    xvfb.terminate()
    xvfb.wait()
