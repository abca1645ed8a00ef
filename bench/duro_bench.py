#!/usr/bin/env python3
"""Duro against Tk (wish 8.6) under the same Xvfb: a window of 500 boxes
with edges opened, one of them recoloured and moved 1,000 times (each
shown), and full redraws of the 800x600 window. Run by hand:

    bench/duro_bench.py [path/to/kesto]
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
    runs = [("KESTO", [kesto, "-cs", os.path.join(here, "duro", "faces.k")])]
    if shutil.which("wish"):
        runs.append(("Tk", ["wish", os.path.join(here, "duro", "faces.tcl")]))
    for name, command in runs:
        best = {}
        for _ in range(5):
            out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120).stdout
            for line in out.splitlines():
                key, value = line.split(":", 1)
                number = float(value.split()[0])
                best[key] = min(best.get(key, number), number)
        print(name, ", ".join(f"{k}: {v:g} ms" for k, v in best.items()))
finally:
    xvfb.terminate()
    xvfb.wait()
