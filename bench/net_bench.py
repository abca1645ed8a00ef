#!/usr/bin/env python3
"""Network figures of KESTO beside their peers, on 127.0.0.1. Run by hand:

    bench/net_bench.py [-n N] [throughput] [echo] [idle]

throughput  1 GiB over loopback TCP: a KESTO sender into
            `socat -u TCP-LISTEN:... /dev/null` against socat sending the
            same from /dev/zero; and a KESTO receiver of what socat sends
            against socat receiving it. Best of N runs, wall-clock.
echo        an echo server (one listen port, awake handlers, `wait` on all
            ports) serving 200 concurrent clients x 500 line round trips,
            against the same server written with Python's asyncio streams.
            One client program (4 processes, selectors) drives both; the
            wall time of the client and the CPU time of the server count.
idle        a KESTO process blocked in `wait` on 500 idle sockets: its CPU
            use over 10 seconds.

KESTO (default build/release/kesto) and PYTHON name the interpreters.
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KESTO = os.environ.get("KESTO", os.path.join(HERE, "..", "build", "release", "kesto"))
PYTHON = os.environ.get("PYTHON", "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3")
GIB = 1 << 30
TICKS = os.sysconf("SC_CLK_TCK")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_listening(port, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError("nothing listens on %d" % port)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def script(tmp, name, text):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        f.write("KESTO []\n" + text)
    return path


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


# --- throughput -----------------------------------------------------------------

SEND_K = """
data: make binary! 1048576  insert/dup data #{00} 1048576
p: open/binary join tcp://127.0.0.1: system/script/args
loop 1024 [insert p data]
close p
"""

RECEIVE_K = """
p: open/binary join tcp://127.0.0.1: system/script/args
buf: make binary! 1048576  total: 0
while [0 < n: read-io p buf 1048576] [total: total + n clear buf]
close p
if total <> 1073741824 [print ["short:" total] quit/return 1]
"""


def one_send(sender):
    port = free_port()
    sink = subprocess.Popen(["socat", "-u", "TCP-LISTEN:%d,reuseaddr" % port, "/dev/null"])
    time.sleep(0.2)
    t = timed(sender(port))
    sink.wait()
    return t


def one_receive(receiver):
    port = free_port()
    source = subprocess.Popen(["socat", "-u", "OPEN:/dev/zero,readbytes=%d" % GIB,
                               "TCP-LISTEN:%d,reuseaddr" % port])
    time.sleep(0.2)
    t = timed(receiver(port))
    source.wait()
    return t


def throughput(n, tmp):
    send_k = script(tmp, "send.k", SEND_K)
    receive_k = script(tmp, "receive.k", RECEIVE_K)
    rows = [
        ("send 1 GiB", lambda p: [KESTO, "-cs", send_k, str(p)],
         lambda p: ["socat", "-u", "OPEN:/dev/zero,readbytes=%d" % GIB, "TCP:127.0.0.1:%d" % p], one_send),
        ("receive 1 GiB", lambda p: [KESTO, "-cs", receive_k, str(p)],
         lambda p: ["socat", "-u", "TCP:127.0.0.1:%d" % p, "/dev/null"], one_receive),
    ]
    for name, kesto, peer, run in rows:
        k = min(run(kesto) for _ in range(n))
        s = min(run(peer) for _ in range(n))
        print("%-14s kesto %6.3f s   socat %6.3f s   ratio %.2f" % (name, k, s, k / s), flush=True)


# --- echo -------------------------------------------------------------------------

ECHO_K = """
server: open/lines [scheme: 'tcp port-id: to-integer system/script/args backlog: 512]
server/awake: func [port /local client] [
    client: first port
    client/awake: func [c /local line] [
        either line: pick c 1 [insert c line] [close c remove find system/ports/wait-list c]
        false
    ]
    append system/ports/wait-list client
    false
]
forever [wait server]
"""

ECHO_PY = """
import asyncio, sys
async def handle(reader, writer):
    while True:
        line = await reader.readline()
        if not line:
            break
        writer.write(line)
        await writer.drain()
    writer.close()
async def main():
    server = await asyncio.start_server(handle, '127.0.0.1', int(sys.argv[1]), backlog=512)
    async with server:
        await server.serve_forever()
asyncio.run(main())
"""

# Each client process drives its share of the connections: one line out,
# the echo back (CR LF or LF), 500 times each.
CLIENT_PY = """
import selectors, socket, sys
port, count, rounds = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
sel = selectors.DefaultSelector()
state = {}
for i in range(count):
    s = socket.create_connection(('127.0.0.1', port))
    s.setblocking(False)
    state[s] = [0, b'']
    sel.register(s, selectors.EVENT_READ)
    s.send(b'line %d of client %d\\n' % (0, i))
    state[s].append(i)
done = 0
while done < count:
    for key, _ in sel.select():
        s = key.fileobj
        st = state[s]
        data = s.recv(4096)
        if not data:
            raise SystemExit('closed early')
        st[1] += data
        if not st[1].endswith(b'\\n'):
            continue
        if st[1].rstrip(b'\\r\\n') != b'line %d of client %d' % (st[0], st[2]):
            raise SystemExit('bad echo %r' % st[1])
        st[0] += 1
        st[1] = b''
        if st[0] == rounds:
            sel.unregister(s)
            s.close()
            done += 1
        else:
            s.send(b'line %d of client %d\\n' % (st[0], st[2]))
"""


def one_echo(server_cmd, client_py, port, clients=200, rounds=500, procs=4):
    server = subprocess.Popen(server_cmd)
    try:
        wait_listening(port)
        cpu0 = cpu_seconds(server.pid)
        start = time.perf_counter()
        share = clients // procs
        workers = [subprocess.Popen([PYTHON, client_py, str(port), str(share), str(rounds)]) for _ in range(procs)]
        for w in workers:
            if w.wait() != 0:
                raise RuntimeError("client failed")
        wall = time.perf_counter() - start
        return wall, cpu_seconds(server.pid) - cpu0
    finally:
        server.kill()
        server.wait()


def echo(n, tmp):
    echo_k = script(tmp, "echo.k", ECHO_K)
    echo_py = os.path.join(tmp, "echo.py")
    client_py = os.path.join(tmp, "client.py")
    with open(echo_py, "w") as f:
        f.write(ECHO_PY)
    with open(client_py, "w") as f:
        f.write(CLIENT_PY)
    results = {"kesto": [], "asyncio": []}
    for _ in range(n):  # side by side, alternating
        p = free_port()
        results["kesto"].append(one_echo([KESTO, "-cs", echo_k, str(p)], client_py, p))
        p = free_port()
        results["asyncio"].append(one_echo([PYTHON, echo_py, str(p)], client_py, p))
    for name, runs in results.items():
        wall = min(r[0] for r in runs)
        cpu = min(r[1] for r in runs)
        print("echo 200x500   %-8s wall %6.3f s   server cpu %6.3f s" % (name, wall, cpu), flush=True)


# --- idle ---------------------------------------------------------------------------

IDLE_K = """
l: open tcp://:0
ports: copy []
loop 250 [
    append ports open join tcp://127.0.0.1: l/port-id
    append ports first l
]
print length? ports
wait append copy ports 15
"""


def idle(_n, tmp):
    idle_k = script(tmp, "idle.k", IDLE_K)
    proc = subprocess.Popen([KESTO, "-cs", idle_k], stdout=subprocess.PIPE, text=True)
    try:
        count = proc.stdout.readline().strip()
        time.sleep(1)
        cpu0 = cpu_seconds(proc.pid)
        time.sleep(10)
        used = cpu_seconds(proc.pid) - cpu0
        print("idle wait on %s sockets: %.3f s CPU over 10 s (%.2f%%)" % (count, used, used * 10), flush=True)
    finally:
        proc.kill()
        proc.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-n", type=int, default=3)
    parser.add_argument("figures", nargs="*", default=["throughput", "echo", "idle"])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        for figure in args.figures:
            {"throughput": throughput, "echo": echo, "idle": idle}[figure](args.n, tmp)


if __name__ == "__main__":
    sys.exit(main())
