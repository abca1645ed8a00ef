#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own, or when folders
include each other in a circle. The order of the folders is in tools/layers,
lowest first; a folder may include its own files and those of lower layers."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_layers(path):
    layers = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                layers.append(line)
    return layers


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    src = os.path.join(root, "src")
    layers = read_layers(os.path.join(root, "tools", "layers"))
    rank = {name: i for i, name in enumerate(layers)}
    faults = []
    edges = {}
    for folder in sorted(os.listdir(src)):
        base = os.path.join(src, folder)
        if not os.path.isdir(base):
            continue
        if folder not in rank:
            faults.append(f"src/{folder}: folder not listed in tools/layers")
            continue
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    to = target.split("/", 1)[0]
                    if to not in rank or "/" not in target:
                        continue  # a file beside it or a generated header
                    if to == folder:
                        continue
                    edges.setdefault(folder, set()).add(to)
                    if rank[to] > rank[folder]:
                        faults.append(f"{rel}: includes \"{target}\", a layer above {folder}")
    # A circle can only form through an upward edge, but say so in its own
    # words: the layer list may be wrong rather than the include.
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                circle = trail[trail.index(nxt):] + [nxt]
                faults.append("folders include each other in a circle: " + " -> ".join(circle))
            elif nxt not in state:
                visit(nxt, trail + [nxt])
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node, [node])
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)")
        return 1
    print("layering ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
