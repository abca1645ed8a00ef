#!/usr/bin/env python3
"""The crypt port and RSA key generation against the openssl command.

    bench/crypt_bench.py [path/to/kesto]

Enciphers a 100 MB file through a crypt port with AES-128-CBC and with
Blowfish-CBC, streamed in 64 KB pieces from one file port to another, and
the same file with `openssl enc -nopad` (the outputs must be equal); then
generates 2048-bit RSA keys with `rsa-generate-key` and with `openssl
genpkey`. Times are wall-clock medians of whole processes (5 runs for the
ciphers, 10 for the keys), start-up included. Run by hand, never by ctest.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

KESTO = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build/release/kesto")
KEY = "000102030405060708090A0B0C0D0E0F"

# The KESTO side of the cipher runs: algorithm and chaining value from the
# command line.
ENCIPHER = """KESTO []
args: parse system/script/args none
alg: to-lit-word args/1
p: open make port! [scheme: 'crypt direction: 'encrypt algorithm: alg
    key: #{%s} init-vector: debase/base args/2 16]
in: open/direct/read/binary %%big.bin
out: open/direct/write/new/binary %%big.kesto
chunk: 65536
data: make binary! chunk + 1
buf: make binary! chunk + 1
while [0 < read-io in data chunk] [
    write-io p data length? data
    clear data
    while [0 < read-io p buf chunk] [write-io out buf length? buf clear buf]
]
update p
while [0 < read-io p buf chunk] [write-io out buf length? buf clear buf]
close p close out close in
""" % KEY

KEYGEN = """KESTO []
k: rsa-make-key
rsa-generate-key k 2048 65537
"""


def median_time(argv, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        os.chdir(tmp)
        with open("big.bin", "wb") as f:
            f.write(os.urandom(100 * 1024 * 1024))
        with open("enc.k", "w") as f:
            f.write(ENCIPHER)
        with open("keygen.k", "w") as f:
            f.write(KEYGEN)
        print("%-28s %10s %10s %7s" % ("work", "kesto s", "openssl s", "ratio"))
        for alg, name, iv, extra in [
            ("rijndael", "aes-128-cbc", "0F0E0D0C0B0A09080706050403020100", []),
            ("blowfish", "bf-cbc", "0706050403020100", ["-provider", "legacy", "-provider", "default"]),
        ]:
            ossl = ["openssl", "enc", "-" + name] + extra + ["-nopad", "-K", KEY, "-iv", iv,
                                                             "-in", "big.bin", "-out", "big.ossl"]
            mine = [KESTO, "-cs", "enc.k", alg + " " + iv]
            k = median_time(mine, 5)
            o = median_time(ossl, 5)
            same = open("big.kesto", "rb").read() == open("big.ossl", "rb").read()
            print("%-28s %10.3f %10.3f %7.2f%s" % ("100 MB " + name, k, o, k / o, "" if same else "  OUTPUT DIFFERS"))
        k = median_time([KESTO, "-cs", "keygen.k"], 10)
        o = median_time(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                         "-out", "key.pem"], 10)
        print("%-28s %10.3f %10.3f %7.2f" % ("RSA 2048 key generation", k, o, k / o))


main()
