#pragma once
// A SOCKS 4 and 5 proxy for the protocol tests, in Python: it logs each
// target it is asked for to socks.log in its directory and pipes bytes
// both ways.

namespace fresh_home {

// A SOCKS 4 and 5 proxy; with "auth", SOCKS 5 asks for the user "su" and
// the password "sp". The name target.invalid reaches 127.0.0.1, so a name
// that only the proxy can resolve shows it was passed on as a name. Its
// SOCKS 5 replies carry a domain-name address, which a reader of a fixed
// ten bytes would get wrong.
inline constexpr const char* k_socks_server = R"(
import socket, struct, sys, threading
port = int(sys.argv[1]); need_auth = 'auth' in sys.argv[2:]
def recvn(c, n):
    d = b''
    while len(d) < n:
        x = c.recv(n - len(d))
        if not x: raise OSError('closed')
        d += x
    return d
def pipe(a, b):
    try:
        while True:
            d = a.recv(65536)
            if not d: break
            b.sendall(d)
    except OSError: pass
    finally:
        try: b.shutdown(socket.SHUT_WR)
        except OSError: pass
def handle(c):
    try:
        if recvn(c, 1)[0] == 4:
            cmd, p = struct.unpack('>BH', recvn(c, 3)); ip = socket.inet_ntoa(recvn(c, 4))
            user = b''
            while True:
                ch = recvn(c, 1)
                if ch == b'\0': break
                user += ch
            with open('socks.log', 'a') as log: log.write('socks4 %s:%d %s\n' % (ip, p, user.decode()))
            t = socket.create_connection((ip, p))
            c.sendall(b'\x00\x5a' + struct.pack('>H', p) + socket.inet_aton(ip))
        else:
            recvn(c, recvn(c, 1)[0])
            if need_auth:
                c.sendall(b'\x05\x02')
                recvn(c, 1); u = recvn(c, recvn(c, 1)[0]); pw = recvn(c, recvn(c, 1)[0])
                ok = (u, pw) == (b'su', b'sp')
                c.sendall(b'\x01' + (b'\x00' if ok else b'\x01'))
                if not ok: c.close(); return
            else:
                c.sendall(b'\x05\x00')
            ver, cmd, _, atyp = recvn(c, 4)
            host = recvn(c, recvn(c, 1)[0]).decode() if atyp == 3 else socket.inet_ntoa(recvn(c, 4))
            p = struct.unpack('>H', recvn(c, 2))[0]
            with open('socks.log', 'a') as log: log.write('socks5 %s:%d\n' % (host, p))
            try:
                t = socket.create_connection(('127.0.0.1' if host == 'target.invalid' else host, p))
            except OSError:
                c.sendall(b'\x05\x05\x00\x01' + b'\0' * 6); c.close(); return
            name = b'proxy.example'
            c.sendall(b'\x05\x00\x00\x03' + bytes([len(name)]) + name + struct.pack('>H', 1080))
        threading.Thread(target=pipe, args=(t, c), daemon=True).start()
        pipe(c, t)
    except OSError:
        c.close()
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', port)); s.listen(16)
print(port, flush=True)
while True:
    c, _ = s.accept(); threading.Thread(target=handle, args=(c,), daemon=True).start()
)";

}  // namespace fresh_home
