#!/usr/bin/env python3
"""HTTP figures of KESTO beside curl and Python, against nginx on 127.0.0.1.
Run by hand:

    bench/http_bench.py [-n N] [big] [small] [https]

big    `read/binary http://127.0.0.1:PORT/big.bin` of a 100 MB file (its MD5
       checked) against `curl -s -o /dev/null` of the same URL.
https  the same over TLS: `read/binary https://127.0.0.1:PORT/big.bin` (the
       certificate checked, against the self-signed one the bench makes)
       against `curl -k -s -o /dev/null`.
small  1,000 sequential reads of a small page in one KESTO process against
       the same with Python's urllib.request.

Best of N runs (default 3), wall-clock. KESTO (default build/release/kesto)
and PYTHON name the interpreters.
"""

import argparse
import hashlib
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KESTO = os.environ.get("KESTO", os.path.join(HERE, "..", "build", "release", "kesto"))
PYTHON = os.environ.get("PYTHON", "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_nginx(root, port, tls_port):
    conf = os.path.join(root, "nginx.conf")
    with open(conf, "w") as f:
        f.write(("user root;\n" if os.getuid() == 0 else "") +
                f"worker_processes 1;\npid {root}/nginx.pid;\nerror_log {root}/error.log;\n"
                f"events {{}}\nhttp {{\n access_log off;\n client_body_temp_path {root}/tmp;\n"
                f" proxy_temp_path {root}/tmp;\n fastcgi_temp_path {root}/tmp;\n"
                f" uwsgi_temp_path {root}/tmp;\n scgi_temp_path {root}/tmp;\n"
                f" server {{ listen 127.0.0.1:{port}; root {root}/www; }}\n"
                f" server {{ listen 127.0.0.1:{tls_port} ssl; root {root}/www;\n"
                f"   ssl_certificate {root}/cert.pem; ssl_certificate_key {root}/cert.key; }}\n}}\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{root}/cert.key",
                    "-out", f"{root}/cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    os.makedirs(os.path.join(root, "tmp"), exist_ok=True)
    proc = subprocess.Popen(["nginx", "-p", root, "-c", conf, "-g", "daemon off;"])
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port)).close()
            return proc
        except OSError:
            time.sleep(0.05)
    proc.kill()
    sys.exit("nginx did not start")


def best(n, run):
    times = []
    for _ in range(n):
        t = time.perf_counter()
        run()
        times.append(time.perf_counter() - t)
    return min(times)


def kesto_script(root, name, body):
    path = os.path.join(root, name)
    with open(path, "w") as f:
        f.write("KESTO []\n" + body)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=3)
    ap.add_argument("which", nargs="*", default=["big", "small", "https"])
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as root:
        os.chmod(root, 0o755)
        www = os.path.join(root, "www")
        os.makedirs(www)
        data = os.urandom(100 * 1024 * 1024)
        with open(os.path.join(www, "big.bin"), "wb") as f:
            f.write(data)
        md5 = hashlib.md5(data).hexdigest()
        with open(os.path.join(www, "small.html"), "w") as f:
            f.write("<html><body>" + "small page " * 20 + "</body></html>\n")
        port = free_port()
        tls_port = free_port()
        nginx = start_nginx(root, port, tls_port)
        base = f"http://127.0.0.1:{port}"
        try:
            if "big" in args.which:
                script = kesto_script(root, "big.k",
                                      f"b: read/binary {base}/big.bin\n"
                                      "print lowercase enbase/base checksum/method b 'md5 16\n")
                out = subprocess.run([KESTO, "-cs", script], capture_output=True, text=True).stdout.strip()
                if out != md5:
                    sys.exit(f"big.bin read wrong: {out} != {md5}")
                k = best(args.n, lambda: subprocess.run([KESTO, "-cs", kesto_script(
                    root, "big2.k", f"b: read/binary {base}/big.bin\n")], check=True))
                c = best(args.n, lambda: subprocess.run(
                    ["curl", "-s", "-o", "/dev/null", f"{base}/big.bin"], check=True))
                print(f"read 100 MB   kesto {k:.3f} s   curl {c:.3f} s   ratio {k / c:.2f}")
            if "https" in args.which:
                tls = f"https://127.0.0.1:{tls_port}"
                head = f"system/schemes/https/ca-file: %{root}/cert.pem\n"
                script = kesto_script(root, "tls.k", head + f"b: read/binary {tls}/big.bin\n"
                                      "print lowercase enbase/base checksum/method b 'md5 16\n")
                out = subprocess.run([KESTO, "-cs", script], capture_output=True, text=True).stdout.strip()
                if out != md5:
                    sys.exit(f"big.bin read wrong over https: {out} != {md5}")
                k = best(args.n, lambda: subprocess.run([KESTO, "-cs", kesto_script(
                    root, "tls2.k", head + f"b: read/binary {tls}/big.bin\n")], check=True))
                c = best(args.n, lambda: subprocess.run(
                    ["curl", "-k", "-s", "-o", "/dev/null", f"{tls}/big.bin"], check=True))
                print(f"https 100 MB  kesto {k:.3f} s   curl -k {c:.3f} s   ratio {k / c:.2f}   (kesto checks the certificate)")
                k = best(args.n, lambda: subprocess.run([KESTO, "-cs", kesto_script(
                    root, "tls3.k", f"system/schemes/https/verify: false\nb: read/binary {tls}/big.bin\n")],
                    check=True))
                print(f"https 100 MB  kesto {k:.3f} s   curl -k {c:.3f} s   ratio {k / c:.2f}   (neither checks it)")
            if "small" in args.which:
                script = kesto_script(root, "small.k",
                                      f"url: {base}/small.html\nloop 1000 [read url]\n")
                py = os.path.join(root, "small.py")
                with open(py, "w") as f:
                    f.write("import urllib.request\n"
                            f"for _ in range(1000): urllib.request.urlopen('{base}/small.html').read()\n")
                k = best(args.n, lambda: subprocess.run([KESTO, "-cs", script], check=True))
                p = best(args.n, lambda: subprocess.run([PYTHON, py], check=True))
                print(f"1000 reads    kesto {k:.3f} s   python {p:.3f} s   ratio {k / p:.2f}")
        finally:
            nginx.terminate()
            nginx.wait()


if __name__ == "__main__":
    main()
