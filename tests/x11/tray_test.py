#!/usr/bin/env python3
"""Tray icons on a real X server with a real tray: starts Xvfb on a free
display, runs a KESTO script that adds a tray icon, starts trayer (the
tray), clicks the icon and its menu with xdotool and reads what the script
logs of the system port's queue.

    tray_test.py path/to/kesto path/to/tray.k

Exits 77 (skipped) when Xvfb, trayer, xdotool, xwininfo, xprop or
ImageMagick's import is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from x11_support import Failure, start_xvfb, wait_for

SKIP = 77
TOOLS = ("Xvfb", "trayer", "xdotool", "xwininfo", "xprop", "import")


def run(env, *args):
    return subprocess.run([str(a) for a in args], env=env, capture_output=True, text=True, timeout=10)


def xdo(env, *args):
    r = run(env, "xdotool", *args)
    if r.returncode != 0:
        raise Failure(f"xdotool {' '.join(map(str, args))}: {r.stderr.strip()}")
    return r.stdout


def windows(env, cls):
    """The windows whose class is [cls] (none: xdotool fails)."""
    return [int(w) for w in run(env, "xdotool", "search", "--class", f"^{cls}$").stdout.split()]


def info(env, window):
    """Map state and parent of [window]."""
    out = run(env, "xwininfo", "-id", window).stdout
    tree = run(env, "xwininfo", "-tree", "-id", window).stdout
    state = re.search(r"Map State: (\w+)", out)
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
    return (state.group(1) if state else None), (int(parent.group(1), 16) if parent else None)


def root(env):
    return int(re.search(r"Window id: (0x[0-9a-f]+)", run(env, "xwininfo", "-root").stdout).group(1), 16)


def name(env, window):
    m = re.search(r'= "(.*)"', run(env, "xprop", "-id", window, "_NET_WM_NAME").stdout)
    return m.group(1) if m else None


def colours(env, window):
    """The set of (r, g, b) shown in [window]."""
    out = subprocess.run(["import", "-window", str(window), "-depth", "8", "rgb:-"], env=env, capture_output=True,
                         timeout=10).stdout
    return {tuple(out[i:i + 3]) for i in range(0, len(out) - 2, 3)}


def geometry(env, window):
    out = xdo(env, "getwindowgeometry", window)
    x, y = map(int, out.split("Position:")[1].split()[0].split(","))
    w, h = map(int, out.split("Geometry:")[1].split()[0].split("x"))
    return x, y, w, h


def docked(env, icon, root_id):
    state, parent = info(env, icon)
    return state == "IsViewable" and parent not in (None, root_id)


def main():
    kesto, script = sys.argv[1], sys.argv[2]
    for tool in TOOLS:
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed")
            return SKIP

    # Without a display the tray dialect works the same and shows nothing.
    bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    out = subprocess.run([kesto, "--do", "set-modes system/ports/system [tray: [add main [help: {x}] remove main "
                          "add other []]] print {ok} quit"], env=bare, capture_output=True, text=True, timeout=30)
    if "ok" not in out.stdout or out.returncode != 0:
        print(f"FAIL without a display: {out.stdout!r} {out.stderr!r}")
        return 1

    xvfb, display = start_xvfb()
    work = tempfile.mkdtemp(prefix="kesto-tray-")
    log_path = os.path.join(work, "log.txt")
    env = dict(os.environ, DISPLAY=display)
    program = tray = None

    def log():
        try:
            with open(log_path) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def logged(line):
        return lambda: line in log()

    def go_on(step):
        open(os.path.join(work, step), "w").close()

    def click(window, button, x=11, y=11):
        xdo(env, "mousemove", "--window", window, x, y, "click", button)

    def open_menu(icon):
        click(icon, 3)
        wait_for(lambda: windows(env, "KESTOMenu"), "the menu")
        menu = windows(env, "KESTOMenu")[0]
        # The menu is placed and takes the pointer after it appears: on a
        # busy machine a click sent at once can land before either.
        seen = []
        def settled():
            seen.append(geometry(env, menu))
            return len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3] and info(env, menu)[0] == "IsViewable"
        wait_for(settled, "the menu to settle")
        time.sleep(0.2)
        return menu

    def menu_closed():
        wait_for(lambda: not windows(env, "KESTOMenu"), "the menu to close")

    try:
        root_id = root(env)
        program = subprocess.Popen([kesto, "-cs", script, log_path], env=env, cwd=work, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        wait_for(logged("added"), "the icon")

        # No tray yet: the icon exists but nothing is shown.
        icons = windows(env, "KESTOTray")
        if len(icons) != 1:
            raise Failure(f"one icon window expected, found {icons}")
        icon = icons[0]
        if info(env, icon)[0] != "IsUnMapped":
            raise Failure(f"the icon is shown without a tray: {info(env, icon)}")

        # A tray that starts later gets the icon.
        tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                 "--height", "24", "--transparent", "false"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        wait_for(lambda: docked(env, icon, root_id), "the icon docked in the tray")
        if name(env, icon) != "Tip":
            raise Failure(f"the icon's name is {name(env, icon)!r}, not the tip")
        wait_for(lambda: {(0x20, 0x60, 0xC0), (255, 255, 255)} <= colours(env, icon), "the icon's pixels", 5)

        # A left click; the Quit item; the menu left by Escape and by a
        # click elsewhere.
        click(icon, 1)
        menu = open_menu(icon)
        mx, my, mw, mh = geometry(env, menu)
        xdo(env, "mousemove", mx + mw // 2, my + mh - 5, "click", 1)
        menu_closed()
        open_menu(icon)
        xdo(env, "key", "Escape")
        menu_closed()
        open_menu(icon)
        xdo(env, "mousemove", 5, 470, "click", 1)
        menu_closed()
        go_on("picked")
        wait_for(logged("waiting"), "the queue read")
        after = log()[log().index("added") + 1:log().index("waiting")]
        if after != ["[tray main activate]", "[tray main menu quit]", "none"]:
            raise Failure(f"the queue held {after}")

        # A click and a menu choice wake a wait on the port.
        click(icon, 1)
        wait_for(logged("woken [tray main activate]"), "the click to wake the wait")
        wait_for(logged("waiting again"), "the second wait")
        menu = open_menu(icon)
        mx, my, mw, mh = geometry(env, menu)
        xdo(env, "mousemove", mx + mw // 2, my + 6, "click", 1)
        wait_for(logged("woken [tray main menu open]"), "the menu choice to wake the wait")

        # Changed: the same icon with the new tip, and no menu any more;
        # hovering shows the tip.
        wait_for(logged("changed"), "the change")
        if windows(env, "KESTOTray") != [icon] or name(env, icon) != "Changed":
            raise Failure(f"after the change: {windows(env, 'KESTOTray')} {name(env, icon)!r}")
        click(icon, 3)
        time.sleep(0.3)
        if windows(env, "KESTOMenu"):
            raise Failure("a menu opened for an icon without one")
        xdo(env, "mousemove", 300, 300)
        xdo(env, "mousemove", "--window", icon, 11, 11)
        wait_for(lambda: windows(env, "KESTOTip"), "the tip", 5)
        tip = windows(env, "KESTOTip")[0]
        if name(env, tip) != "Changed":
            raise Failure(f"the tip says {name(env, tip)!r}")
        xdo(env, "mousemove", 300, 300)
        wait_for(lambda: not windows(env, "KESTOTip"), "the tip to go")

        go_on("remove")
        wait_for(logged("removed"), "the removal")
        wait_for(lambda: not windows(env, "KESTOTray"), "the icon to go")

        go_on("two")
        wait_for(logged("two"), "two icons")
        wait_for(lambda: len(windows(env, "KESTOTray")) == 2, "two icon windows")
        two = windows(env, "KESTOTray")
        wait_for(lambda: all(docked(env, w, root_id) for w in two), "both icons docked")
        names = sorted(name(env, w) for w in two)
        if names != ["B", "KESTO"]:
            raise Failure(f"the two icons are named {names}")

        go_on("close")
        wait_for(logged("closed"), "the close")
        wait_for(lambda: not windows(env, "KESTOTray"), "every icon to go at close")
        go_on("end")
        wait_for(logged("done"), "the end")
        program.wait(timeout=10)
        if program.returncode != 0:
            raise Failure(f"kesto exited with {program.returncode}")
        print("\n".join(log()))
        return 0
    except Failure as f:
        print(f"FAIL {f}")
        print("\n".join(log()))
        return 1
    finally:
        if program and program.poll() is None:
            program.kill()
            print(program.communicate()[0].decode(errors="replace"))
        if tray:
            tray.terminate()
            tray.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
