"""What the tests on a real X server share: an Xvfb of their own, waiting
for what the server shows, and a failure to report."""

import os
import subprocess
import time


def start_xvfb():
    """Xvfb on a display number it picks itself, so tests running at the
    same time never race for one; the server and its display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24", "-nolisten",
                               "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as f:
        number = f.readline().strip()  # written once the server accepts connections
    if not number:
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number.decode()


class Failure(Exception):
    pass


def wait_for(predicate, what, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return
        time.sleep(0.02)
    raise Failure(f"timed out waiting for {what}")
