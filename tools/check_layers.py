#!/usr/bin/env python3
"""Checks the layering of src/.

The folders of src/ are listed in tools/layers, lowest first. A file may
include headers of its own folder and of folders listed before it, never of
one after it; folders must not include each other in a circle; and only
src/platform/ includes operating-system headers (and only it reaches into
its posix/ and sdl/ implementations). Prints every fault and exits 1 when
there is one.

Usage: check_layers.py [ROOT]   (ROOT defaults to the directory above tools/)
"""
import os
import re
import sys

QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ANGLED = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)
# Libraries that are not the operating system: compression, crypto and JPEG
# are linked by their own layers, the sanitizer interface comes with the
# compiler.
LIBRARY_HEADERS = ("zlib.h", "jpeglib.h", "openssl/", "sanitizer/")
# The C standard library's own headers, for the few C files (a shim that
# must stay C so that a library's error jump crosses no C++ frame).
C_STANDARD_HEADERS = ("stddef.h", "stdint.h", "stdio.h", "setjmp.h", "string.h", "stdlib.h")
SOURCE_SUFFIXES = (".h", ".c", ".cpp", ".inc")


def read_layers(path):
    layers = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                layers.append(line)
    return layers


def is_os_header(name):
    # C++ and C standard headers have no ".h" (<cstdio>, <vector>); a ".h"
    # in angle brackets is a system or library header.
    return name.endswith(".h") and not name.startswith(LIBRARY_HEADERS) and name not in C_STANDARD_HEADERS


def circles(edges):
    """The strongly connected components of more than one folder."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def check(root):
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
        for dirpath, _, files in sorted(os.walk(base)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for target in QUOTED.findall(text):
                    to = target.split("/", 1)[0]
                    if "/" not in target or to not in rank:
                        continue  # a header beside the file, or a generated one
                    if folder != "platform" and re.match(r"platform/(posix|sdl|x11|headless)/", target):
                        faults.append(f'{rel}: includes "{target}", inside the platform layer')
                    if to == folder:
                        continue
                    edges.setdefault(folder, set()).add(to)
                    if rank[to] > rank[folder]:
                        faults.append(f'{rel}: includes "{target}", from {to}, a layer above {folder}')
                if folder != "platform":
                    for header in ANGLED.findall(text):
                        if is_os_header(header):
                            faults.append(f"{rel}: includes <{header}>; only src/platform/ includes system headers")
    for component in circles(edges):
        faults.append("folders include each other in a circle: " + ", ".join(component))
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s); the layers are listed in tools/layers")
        return 1
    print("layering ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
