#!/usr/bin/env python3
"""The layering check against small trees: it must pass a clean one and
name each kind of fault in a broken one."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_layers.py")


def make_tree(root, files):
    os.makedirs(os.path.join(root, "tools"))
    with open(os.path.join(root, "tools", "layers"), "w") as f:
        f.write("# lowest first\nplatform\nbase\nvalues\neval\n")
    for path, text in files.items():
        full = os.path.join(root, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def run(files):
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files)
        r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return r.returncode, r.stdout


CLEAN = {
    "platform/file.h": "#pragma once\n",
    "platform/posix/file.cpp": '#include "platform/file.h"\n#include <unistd.h>\n',
    "base/fatal.h": '#pragma once\n#include <cstdint>\n#include "platform/file.h"\n',
    "values/series.h": '#pragma once\n#include "base/fatal.h"\n#include "values/value.h"\n#include <zlib.h>\n',
    "eval/eval.cpp": '#include "eval/eval.h"\n#include "values/series.h"\n#include "gen/boot.h"\n',
}

failures = []


def expect(name, files, code, needles):
    got_code, out = run(files)
    if got_code != code:
        failures.append(f"{name}: exit {got_code}, expected {code}\n{out}")
    for needle in needles:
        if needle not in out:
            failures.append(f"{name}: no line with {needle!r} in\n{out}")


expect("clean tree", CLEAN, 0, ["layering ok"])
broken = dict(CLEAN)
broken["values/series.cpp"] = '#include "values/series.h"\n#include "eval/eval.h"\n'  # up a layer
broken["eval/eval.h"] = '#pragma once\n#include "values/series.h"\n'
broken["base/raise.cpp"] = '#include "values/series.h"\n'  # makes base <-> values a circle
broken["values/pool.cpp"] = "#include <sys/mman.h>\n"  # system header outside platform
broken["eval/file.cpp"] = '#include "platform/posix/file.h"\n'  # inside the platform layer
broken["crypto/x.cpp"] = "\n"  # a folder without a layer
expect("broken tree", broken, 1, [
    'src/values/series.cpp: includes "eval/eval.h", from eval, a layer above values',
    'src/base/raise.cpp: includes "values/series.h", from values, a layer above base',
    "folders include each other in a circle: base, eval, values",
    "src/values/pool.cpp: includes <sys/mman.h>",
    'src/eval/file.cpp: includes "platform/posix/file.h", inside the platform layer',
    "src/crypto: folder not listed in tools/layers",
])

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
