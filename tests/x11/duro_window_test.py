#!/usr/bin/env python3
"""Duro windows on a real X server: starts Xvfb on a free display, runs a
KESTO script that opens a window, drives it with xdotool, and checks the
screen pixels and the feel calls the script logs.

    duro_window_test.py path/to/kesto path/to/events.k [path/to/example.k]

With DURO_SCREENSHOT=file.png, the example's window is saved there after
its button was clicked (the picture in the README).

Exits 77 (skipped) when Xvfb, xdotool or ImageMagick's import is missing.
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

from x11_support import Failure, start_xvfb, wait_for

SKIP = 77


def pixel(env, x, y):
    out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                         env=env, capture_output=True, check=True).stdout
    return tuple(out[:3])


def settled_pixel(env, x, y, expected, timeout=5.0):
    """The pixel at (x, y) once it shows [expected], or what it shows when
    the time is up: the server draws when it gets to it, later on a busy
    machine."""
    end = time.time() + timeout
    got = pixel(env, x, y)
    while got != expected and time.time() < end:
        time.sleep(0.05)
        got = pixel(env, x, y)
    return got


def xdo(env, *args):
    return subprocess.run(["xdotool", *map(str, args)], env=env, capture_output=True, text=True, check=True,
                          timeout=10).stdout


def send_close(display, window):
    """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    dpy = x11.XOpenDisplay(display.encode())
    protocols = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    delete = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    ev = ClientMessage()
    ev.type = 33  # ClientMessage
    ev.window = window
    ev.message_type = protocols
    ev.format = 32
    ev.data[0] = delete
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XFlush(dpy)
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay(dpy)


def main():
    kesto, script = sys.argv[1], sys.argv[2]
    example = sys.argv[3] if len(sys.argv) > 3 else None
    for tool in ("Xvfb", "xdotool", "import"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed")
            return SKIP
    # Without a display, showing a window is a clear error, not a crash.
    with tempfile.TemporaryDirectory() as tmp:
        lone = os.path.join(tmp, "lone.k")
        with open(lone, "w") as f:
            # The failed view leaves no face behind, so a wait for nothing returns.
            f.write("KESTO []\nprint get in disarm try [view/new make face [size: 20x20]] 'arg1\n"
                    "print [length? system/duro/screen-face/pane mold wait []]\n"
                    "view/new make face [size: 20x20]\n")
        bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        out = subprocess.run([kesto, "-cs", lone], env=bare, capture_output=True, text=True, timeout=30).stdout
        if not out.startswith("no display\n0 none\n") or "** User Error: no display" not in out:
            print(f"FAIL without a display: {out!r}")
            return 1
    xvfb, display = start_xvfb()
    work = tempfile.mkdtemp(prefix="duro-x11-")
    log_path = os.path.join(work, "log.txt")
    env = dict(os.environ, DISPLAY=display)
    program = None
    try:
        program = subprocess.Popen([kesto, "-cs", script, log_path], env=env, cwd=work,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

        def log():
            try:
                with open(log_path) as f:
                    return f.read().splitlines()
            except FileNotFoundError:
                return []

        def logged(line):
            return lambda: line in log()

        wait_for(logged("ready"), "the window")
        # The window's class is the one every Duro window carries.
        window = int(xdo(env, "search", "--sync", "--class", "KESTOWind").split()[0])
        geometry = xdo(env, "getwindowgeometry", window)
        # "Position: X,Y (screen: 0)"
        pos = geometry.split("Position:")[1].split()[0].split(",")
        wx, wy = int(pos[0]), int(pos[1])
        checks = []

        # Pixels: faces in their colours, the window body around them.
        wait_for(logged("recoloured"), "the recoloured face")
        time.sleep(0.1)
        checks.append(("face B drawn", settled_pixel(env, wx + 150, wy + 40, (0, 255, 0)), (0, 255, 0)))
        checks.append(("window body", settled_pixel(env, wx + 100, wy + 130, (255, 255, 255)), (255, 255, 255)))
        checks.append(("rate face", settled_pixel(env, wx + 25, wy + 105, (0, 0, 255)), (0, 0, 255)))
        # Recoloured by show, then moved by copying (the script does not wait
        # for this driver, so only the end is looked at): the old place is
        # the window body again, the face is at its new place in its new colour.
        wait_for(logged("moved"), "the moved face")
        time.sleep(0.1)
        checks.append(("moved face at its new place", settled_pixel(env, wx + 30, wy + 90, (255, 255, 0)), (255, 255, 0)))
        checks.append(("moved face's old place uncovered", settled_pixel(env, wx + 30, wy + 30, (255, 255, 255)), (255, 255, 255)))
        checks.append(("moved face's neighbour kept", settled_pixel(env, wx + 25, wy + 105, (0, 0, 255)), (0, 0, 255)))
        wait_for(logged("ticks 3"), "three rate timer ticks")

        # Press on A, drag onto B, release: A hears down, over, away, up.
        xdo(env, "mousemove", wx + 30, wy + 70)
        wait_for(logged("over A true"), "over A")
        xdo(env, "mousedown", 1)
        wait_for(logged("engage A down 10x10"), "down on A")
        xdo(env, "mousemove", wx + 150, wy + 40)
        wait_for(logged("engage A away 130x-20"), "away from A")
        xdo(env, "mouseup", 1)
        wait_for(logged("engage A up 130x-20"), "up for A")
        # Released over B: B is now the face the pointer is over.
        xdo(env, "mousemove", wx + 151, wy + 41)
        wait_for(logged("over B true"), "over B")
        xdo(env, "mousemove", wx + 100, wy + 130)
        wait_for(logged("over B false"), "away from B")
        # Keys and the wheel go to the focal face, B.
        xdo(env, "key", "--window", window, "a")
        wait_for(logged('key B #"a"'), "a key for B")
        xdo(env, "key", "--window", window, "F5")
        wait_for(logged("key B f5"), "F5 for B")
        xdo(env, "click", 5)
        wait_for(logged("wheel B 0x3"), "a wheel notch")
        # A size change of the window arrives as a resize.
        xdo(env, "windowsize", window, 240, 160)
        wait_for(logged("resize 240x160"), "the resize")
        # The close button posts close; the window face's detect sees it,
        # the window closes and do-events returns.
        send_close(display, window)
        wait_for(logged("done"), "the end of do-events")
        program.wait(timeout=10)

        if example:
            # The README's example: a click recolours its button.
            shown = subprocess.Popen([kesto, "-cs", example], env=env, cwd=work, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            try:
                ew = int(xdo(env, "search", "--sync", "--class", "KESTOWind").split()[0])
                epos = xdo(env, "getwindowgeometry", ew).split("Position:")[1].split()[0].split(",")
                ex, ey = int(epos[0]), int(epos[1])
                wait_for(lambda: pixel(env, ex + 50, ey + 40) == (40, 120, 200), "the example's button")
                xdo(env, "mousemove", ex + 50, ey + 40, "click", 1)
                wait_for(lambda: pixel(env, ex + 50, ey + 40) == (200, 60, 40), "the example's click")
                if os.environ.get("DURO_SCREENSHOT"):
                    subprocess.run(["import", "-window", "root", "-crop", f"180x110+{ex}+{ey}",
                                    os.environ["DURO_SCREENSHOT"]], env=env, check=True)
            finally:
                shown.kill()
                shown.wait()

        failed = [c for c in checks if c[1] != c[2]]
        for name, got, want in failed:
            print(f"FAIL {name}: got {got}, want {want}")
        if "close" not in log():
            print("FAIL close was not logged")
            failed.append("close")
        if program.returncode != 0:
            print(f"FAIL kesto exited with {program.returncode}")
            failed.append("exit")
        print("\n".join(log()))
        return 1 if failed else 0
    except Failure as f:
        print(f"FAIL {f}")
        if os.path.exists(log_path):
            print(open(log_path).read())
        return 1
    finally:
        if program and program.poll() is None:
            program.kill()
            out = program.communicate()[0]
            print(out.decode(errors="replace"))
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
