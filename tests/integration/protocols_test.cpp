// The Internet protocol schemes against real servers on 127.0.0.1: nginx for
// http, aiosmtpd for smtp, and small Python servers for the requests that
// must be seen byte for byte and for the faults (a body cut short, a bad
// status line, a server that never answers or never ends its header).
// Each server is started by its test in a directory of its own and stopped
// afterwards; a test whose server is not installed is skipped.

#include <gtest/gtest.h>

#include "../support/fresh_home.h"
#include "../support/peer.h"
#include "../support/script_home.h"
#include "../support/socks_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace fresh_home;

// A raw HTTP server: /echo answers with the request it got, byte for byte;
// the other paths act out a reply or a fault.
const char* k_http_server = R"(
import gzip, socket, sys, threading, time, zlib
port = int(sys.argv[1])
def reply(c, status, body, extra=b''):
    c.sendall(b'HTTP/1.0 ' + status + b'\r\nContent-Length: ' + str(len(body)).encode() + b'\r\n' + extra + b'\r\n' + body)
def handle(c):
    try:
        data = b''
        while b'\r\n\r\n' not in data:
            d = c.recv(65536)
            if not d: return
            data += d
        head, _, body = data.partition(b'\r\n\r\n')
        lines = head.decode('latin-1').split('\r\n')
        path = lines[0].split(' ')[1]
        fields = {l.split(':', 1)[0].lower(): l.split(':', 1)[1].strip() for l in lines[1:] if ':' in l}
        want = int(fields.get('content-length', '0'))
        while len(body) < want:
            d = c.recv(65536)
            if not d: break
            body += d
        request = head + b'\r\n\r\n' + body
        if path.endswith('/proxy-auth') and 'proxy-authorization' in fields:
            reply(c, b'200 OK', request)
        elif '/echo' in path:
            reply(c, b'200 OK', request)
        elif path == '/chunked':
            c.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n'
                      b'5\r\nhello\r\n7;x=1\r\n, world\r\n2\r\n\r\n\r\n0\r\nX-Trailer: y\r\n\r\n')
        elif path == '/gzip-chunked':
            z = gzip.compress(b'zipped and chunked\n')
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n' +
                      b'%x\r\n' % 10 + z[:10] + b'\r\n' + b'%x\r\n' % (len(z) - 10) + z[10:] + b'\r\n0\r\n\r\n')
        elif path == '/deflate':
            reply(c, b'200 OK', zlib.compress(b'deflated'), b'Content-Encoding: deflate\r\n')
        elif path == '/short':
            c.sendall(b'HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n' + b'x' * 10)
        elif path == '/long':
            c.sendall(b'HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello and more')
        elif path == '/bad-status':
            c.sendall(b'HTP/1.0 two hundred\r\n\r\nbody')
        elif path == '/silent':
            time.sleep(20)
        elif path == '/endless':
            c.sendall(b'HTTP/1.0 200 OK\r\n')
            while True:
                c.sendall(b'X-More: and more\r\n' * 100)
        elif path == '/cross':
            reply(c, b'302 Found', b'', b'Location: http://localhost:' + str(port).encode() + b'/echo\r\n')
        elif path == '/elsewhere':
            reply(c, b'302 Found', b'', b'Location: gopher://127.0.0.1/x\r\n')
        elif path == '/no-location':
            reply(c, b'301 Moved', b'')
        elif path.endswith('/proxy-auth'):
            reply(c, b'407 Proxy Authentication Required', b'')
        else:
            reply(c, b'404 Not Found', b'')
    except OSError:
        pass
    finally:
        c.close()
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', port)); s.listen(16)
print(port, flush=True)
while True:
    c, _ = s.accept()
    threading.Thread(target=handle, args=(c,), daemon=True).start()
)";

// An SMTP server that stores what each DATA exchange delivered.
const char* k_smtp_server = R"(
import sys, time
from aiosmtpd.controller import Controller
class Store:
    async def handle_DATA(self, server, session, envelope):
        with open('mail.log', 'ab') as f:
            f.write(b'MAIL ' + envelope.mail_from.encode() + b'\n')
            for r in envelope.rcpt_tos:
                f.write(b'RCPT ' + r.encode() + b'\n')
            f.write(b'DATA\n' + envelope.original_content + b'<END>\n')
        return '250 OK'
c = Controller(Store(), hostname='127.0.0.1', port=int(sys.argv[1]))
c.start()
print(c.port, flush=True)
while True:
    time.sleep(1)
)";

// Line servers for finger, whois and daytime: each answers once and closes.
const char* k_line_servers = R"(
import socket, sys, threading
def serve(s, answer):
    while True:
        c, _ = s.accept()
        asked = b''
        if answer is not None:
            while not asked.endswith(b'\n'):
                d = c.recv(100)
                if not d: break
                asked += d
            c.sendall(answer(asked.strip()))
        else:
            c.sendall(b'Sat Dec 19 01:00:00 2026\r\n')
        c.close()
ports = []
for answer in [lambda who: b'Login: ' + (who or b'(everyone)') + b'\r\nName: Test\r\n',
               lambda who: b'Domain: ' + who + b'\r\nRegistrar: none\r\n', None]:
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', 0)); s.listen(4)
    ports.append(s.getsockname()[1])
    threading.Thread(target=serve, args=(s, answer), daemon=True).start()
print(' '.join(map(str, ports)), flush=True)
threading.Event().wait()
)";

// A POP3 server with two messages for ann: USER/PASS with "pass", or,
// given "apop", a greeting with a timestamp and APOP with "secret". Every
// command it gets goes to pop.log.
const char* k_pop_server = R"(
import hashlib, socket, sys, threading
port = int(sys.argv[1])
def handle(c):
    f = c.makefile('rb')
    msgs = [b'From: a@x.org\r\nSubject: one\r\n\r\nfirst body\r\n..dotted\r\n', b'Subject: two\r\n\r\nsecond\r\n']
    deleted = set()
    stamp = b'<1234.5678@test>'
    apop = 'apop' in sys.argv[2:]
    def send(line): c.sendall(line + b'\r\n')
    send(b'+OK ready ' + stamp if apop else b'+OK ready')
    user = None; authed = False
    for raw in f:
        line = raw.rstrip(b'\r\n'); words = line.split(b' ')
        cmd = words[0].upper()
        with open('pop.log', 'ab') as log: log.write(line + b'\n')
        if cmd == b'USER': user = words[1]; send(b'+OK')
        elif cmd == b'PASS':
            authed = user == b'ann' and words[1] == b'pass'; send(b'+OK' if authed else b'-ERR bad login')
        elif cmd == b'APOP':
            want = hashlib.md5(stamp + b'secret').hexdigest().encode()
            authed = words[1] == b'ann' and words[2] == want; send(b'+OK' if authed else b'-ERR refused')
        elif not authed: send(b'-ERR not logged in')
        elif cmd == b'STAT':
            live = [m for i, m in enumerate(msgs) if i not in deleted]
            send(b'+OK %d %d' % (len(live), sum(map(len, live))))
        elif cmd == b'LIST':
            send(b'+OK')
            for i, m in enumerate(msgs):
                if i not in deleted: send(b'%d %d' % (i + 1, len(m)))
            send(b'.')
        elif cmd == b'RETR':
            m = msgs[int(words[1]) - 1]; send(b'+OK'); c.sendall(m); send(b'.')
        elif cmd == b'DELE': deleted.add(int(words[1]) - 1); send(b'+OK')
        elif cmd == b'QUIT': send(b'+OK bye'); break
        else: send(b'-ERR')
    c.close()
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', port)); s.listen(4)
print(port, flush=True)
while True:
    c, _ = s.accept(); threading.Thread(target=handle, args=(c,), daemon=True).start()
)";

// A server whose greeting runs over three lines, then answers NEXT.
const char* k_multiline_server = R"(
import socket
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(4)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    c.sendall(b'220-first\r\n220-second\r\n220 last\r\n')
    f = c.makefile('rb')
    for line in f:
        c.sendall(b'250 ok ' + line.strip() + b'\r\n')
    c.close()
)";

class Protocols : public ScriptHome {
protected:
    Protocols() : ScriptHome("kesto_proto_") {}

    // nginx on [port] serving www/ in HOME, with the locations the tests use.
    Peer nginx(int port) {
        fs::create_directories(home / "www");
        fs::create_directories(home / "tmp");
        const std::string p = std::to_string(port);
        const std::string dir = home.string();
        write_file(home / "nginx.conf",
                   std::string(getuid() == 0 ? "user root;\n" : "") +
                       "worker_processes 1;\npid " + dir + "/nginx.pid;\nerror_log " + dir +
                       "/error.log;\nevents {}\nhttp {\n"
                       "  access_log off;\n  client_body_temp_path " + dir + "/tmp;\n  proxy_temp_path " + dir +
                       "/tmp;\n  fastcgi_temp_path " + dir + "/tmp;\n  uwsgi_temp_path " + dir +
                       "/tmp;\n  scgi_temp_path " + dir + "/tmp;\n"
                       "  server {\n    listen 127.0.0.1:" + p + ";\n    root " + dir + "/www;\n"
                       "    location = /moved { return 302 /index.html; }\n"
                       "    location = /moved-rel { return 301 sub/page.txt; }\n"
                       "    location = /loop-a { return 302 /loop-b; }\n"
                       "    location = /loop-b { return 302 /loop-a; }\n"
                       "    location = /broken { return 500; }\n"
                       "    gzip on;\n    gzip_http_version 1.0;\n    gzip_min_length 1;\n"
                       "  }\n}\n");
        return Peer("exec nginx -p '" + dir + "' -c '" + dir + "/nginx.conf' -g 'daemon off;'", home);
    }
};

TEST_F(Protocols, HttpAgainstNginx) {
    if (!installed("nginx")) GTEST_SKIP() << "nginx is not installed (tools/install-deps installs it)";
    const int port = free_port();
    Peer server = nginx(port);
    write_file(home / "www" / "index.html", "<html>hello</html>\n");
    fs::create_directories(home / "www" / "sub");
    write_file(home / "www" / "sub" / "page.txt", "a page in sub\n");
    // 100 MB of bytes of every value, CR and LF among them.
    ASSERT_EQ(shell("head -c 104857600 /dev/urandom > www/big.bin").status, 0);
    const std::string md5 = shell("md5sum www/big.bin | cut -c1-32").out;
    ASSERT_TRUE(port_accepts(port)) << slurp(home / "error.log");
    chmod(home.c_str(), 0755);
    const RunResult r = kesto(
        "base: join http://127.0.0.1: system/script/args\n"
        "print read join base %/index.html\n"
        // Compressed when asked for.
        "print read/custom join base %/index.html [header [Accept-Encoding: \"gzip\"]]\n"
        "b: read/binary join base %/big.bin\n"
        "print [length? b lowercase enbase/base checksum/method b 'md5 16]\n"
        "b: none recycle\n"
        // query: the size from Content-Length, the date from Last-Modified.
        "p: make port! join base %/index.html\n"
        "query p print [p/size date? p/date p/status]\n"
        // open leaves the port at the body, and the rebuilt url.
        "p: open join base %/sub/page.txt print [p/url copy p] close p\n"
        // Redirections: relative to the root and to the path; a loop stops.
        "print read join base %/moved\n"
        "print read join base %/moved-rel\n"
        "report [read join base %/loop-a]\n"
        // Replies that are not a success.
        "report [read join base %/missing.html]\n"
        "report [read join base %/broken]\n"
        "report [query join base %/missing.html]\n",
        std::to_string(port));
    const std::string p = std::to_string(port);
    const std::string base = "http://127.0.0.1:" + p;
    EXPECT_EQ(r.out, "<html>hello</html>\n\n"
                     "<html>hello</html>\n\n"
                     "104857600 " + md5 +
                     "19 true file\n"
                     + base + "/sub/page.txt a page in sub\n\n"
                     "<html>hello</html>\n\n"
                     "a page in sub\n\n"
                     "Error.  Target url: " + base + "/loop-a could not be retrieved.  Circular forwarding detected\n"
                     "Error.  Target url: " + base + "/missing.html could not be retrieved.  Server response: HTTP/1.1 404 Not Found\n"
                     "Error.  Target url: " + base + "/broken could not be retrieved.  Server response: HTTP/1.1 500 Internal Server Error\n"
                     "Error.  Target url: " + base + "/missing.html could not be retrieved.  Server response: HTTP/1.1 404 Not Found\n");
}

TEST_F(Protocols, HttpRequestsByteForByte) {
    const int port = free_port();
    Peer server = python("http.py", k_http_server, std::to_string(port));
    ASSERT_FALSE(server.line().empty());
    const RunResult r = kesto(
        "base: join http://127.0.0.1: system/script/args\n"
        "show: func [text] [print replace/all to-string text \"^M\" \"<CR>\"]\n"
        "show read/binary join base %/echo\n"
        // Credentials, a POST with extra header fields, a read from an offset.
        "show read/binary rejoin [http://ann:se@cret@127.0.0.1: system/script/args %/echo]\n"
        "show read/binary/custom join base %/echo?x=1 [post \"a=1&b=2\" [X-Extra: \"yes\"]]\n"
        "show read/binary/skip join base %/echo 100\n"
        // A header value cannot add a header line of its own.
        "show read/binary/custom join base %/echo [header [X-Test: \"a^M^/Evil: 1\"]]\n"
        // A redirect to another host drops the credentials.
        "show read/binary rejoin [http://ann:secret@127.0.0.1: system/script/args %/cross]\n",
        std::to_string(port));
    const std::string p = std::to_string(port);
    const std::string common = "Accept: */*<CR>\nConnection: close<CR>\nUser-Agent: KESTO Voze 1.0.5.3.1<CR>\n";
    EXPECT_EQ(r.out,
              "GET /echo HTTP/1.0<CR>\n" + common + "Host: 127.0.0.1:" + p + "<CR>\n<CR>\n\n"
              "GET /echo HTTP/1.0<CR>\n" + common + "Host: 127.0.0.1:" + p +
                  "<CR>\nAuthorization: Basic YW5uOnNlQGNyZXQ=<CR>\n<CR>\n\n"
              "POST /echo?x=1 HTTP/1.0<CR>\n" + common + "Host: 127.0.0.1:" + p +
                  "<CR>\nReferer: http://127.0.0.1:" + p +
                  "/echo<CR>\nContent-Type: application/x-www-form-urlencoded<CR>\nContent-Length: 7<CR>\n"
                  "X-Extra: yes<CR>\n<CR>\na=1&b=2\n"
              "GET /echo HTTP/1.1<CR>\n" + common + "Host: 127.0.0.1:" + p + "<CR>\nRange: bytes=100-<CR>\n<CR>\n\n"
              "GET /echo HTTP/1.0<CR>\n" + common + "Host: 127.0.0.1:" + p +
                  "<CR>\nX-Test: a Evil: 1<CR>\n<CR>\n\n"
              "GET /echo HTTP/1.0<CR>\n" + common + "Host: localhost:" + p + "<CR>\n<CR>\n\n");
}

TEST_F(Protocols, HttpThroughAGenericProxy) {
    const int port = free_port();
    Peer proxy = python("http.py", k_http_server, std::to_string(port));
    ASSERT_FALSE(proxy.line().empty());
    const RunResult r = kesto(
        "show: func [text] [print replace/all to-string text \"^M\" \"<CR>\"]\n"
        "p: system/schemes/default/proxy\n"
        "p/host: \"127.0.0.1\" p/port-id: to-integer system/script/args p/type: 'generic\n"
        // The whole URL goes to the proxy, which names a host it alone can reach.
        "show read/binary http://www.example.invalid/echo\n"
        // Asked for credentials, the proxy's user and password are asked for once
        // and the request is made again with them.
        "p/user: func [] [\"pu\"] p/pass: func [] [\"pp\"]\n"
        "show read/binary http://www.example.invalid/proxy-auth\n"
        "print [system/schemes/http/proxy/user system/schemes/http/proxy/pass]\n"
        // A host in the bypass list is reached directly.
        "p/bypass: [\"*.invalid\"]\n"
        "report [read http://www.example.invalid/echo]\n",
        std::to_string(port));
    const std::string common = "Accept: */*<CR>\nConnection: close<CR>\nUser-Agent: KESTO Voze 1.0.5.3.1<CR>\n";
    EXPECT_EQ(r.out,
              "GET http://www.example.invalid/echo HTTP/1.0<CR>\n" + common + "Host: www.example.invalid<CR>\n<CR>\n\n"
              "GET http://www.example.invalid/proxy-auth HTTP/1.0<CR>\n" + common +
                  "Host: www.example.invalid<CR>\nProxy-Authorization: Basic cHU6cHA=<CR>\n<CR>\n\n"
              "pu pp\n"
              "no-connect\n");
}

TEST_F(Protocols, HttpThroughSocks) {
    const int web = free_port();
    Peer server = python("http.py", k_http_server, std::to_string(web));
    ASSERT_FALSE(server.line().empty());
    const int open_port = free_port();
    Peer socks = python("socks.py", k_socks_server, std::to_string(open_port));
    ASSERT_FALSE(socks.line().empty());
    const int auth_port = free_port();
    Peer socks_auth = Peer("exec python3 socks.py " + std::to_string(auth_port) + " auth", home);
    ASSERT_FALSE(socks_auth.line().empty());
    const RunResult r = kesto(
        "ports: parse system/script/args none\n"
        "p: system/schemes/default/proxy\n"
        "get-host: func [url] [url: to-string read/binary url url: find url \"Host: \" copy/part url find url \"^M\"]\n"
        "p/host: \"127.0.0.1\" p/port-id: to-integer ports/2 p/type: 'socks5\n"
        "print get-host rejoin [http://target.invalid: ports/1 %/echo]\n"
        "p/port-id: to-integer ports/3 p/user: \"su\" p/pass: \"sp\" p/type: 'socks\n"
        "print get-host rejoin [http://target.invalid: ports/1 %/echo]\n"
        "p/pass: \"wrong\"\n"
        "report [read rejoin [http://target.invalid: ports/1 %/echo]]\n"
        "p/user: \"su\" p/pass: \"sp\"\n"
        "report [read rejoin [http://127.0.0.1:1 %/echo]]\n"
        "report [read rejoin [http:// head insert/dup copy \"\" \"a\" 300 \":\" ports/1]]\n"
        "p/port-id: to-integer ports/2 p/type: 'socks4 p/user: \"ann\"\n"
        "print get-host rejoin [http://127.0.0.1: ports/1 %/echo]\n",
        "'" + std::to_string(web) + " " + std::to_string(open_port) + " " + std::to_string(auth_port) + "'");
    const std::string w = std::to_string(web);
    EXPECT_EQ(r.out, "Host: target.invalid:" + w + "\nHost: target.invalid:" + w +
                         "\nFailed proxy user authentication\n"
                         "Connection to 127.0.0.1 failed\n"
                         "Proxy host name longer than 255 bytes\n"
                         "Host: 127.0.0.1:" + w + "\n");
    EXPECT_EQ(slurp(home / "socks.log"), "socks5 target.invalid:" + w + "\nsocks5 target.invalid:" + w +
                                             "\nsocks5 127.0.0.1:1\nsocks4 127.0.0.1:" + w + " ann\n");
}

TEST_F(Protocols, HttpBodiesAndFaults) {
    const int port = free_port();
    Peer server = python("http.py", k_http_server, std::to_string(port));
    ASSERT_FALSE(server.line().empty());
    const RunResult r = kesto(
        "base: join http://127.0.0.1: system/script/args\n"
        "print mold read join base %/chunked\n"
        "print mold read join base %/long\n"
        "print mold read join base %/gzip-chunked\n"
        "print mold read join base %/deflate\n"
        "report [read join base %/short]\n"
        "report [read join base %/bad-status]\n"
        "report [read join base %/endless]\n"
        "report [read join base %/elsewhere]\n"
        "report [read join base %/no-location]\n"
        "report [read join base %/proxy-auth]\n"
        // A server that never answers: the scheme's timeout.
        "system/schemes/http/timeout: 1\n"
        "report [read join base %/silent]\n"
        // Nothing listens: the sub-port's error.
        "report [read http://127.0.0.1:1/]\n",
        std::to_string(port));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(r.out,
              "\"hello, world^/\"\n"
              "\"hello\"\n"
              "\"zipped and chunked^/\"\n"
              "\"deflated\"\n"
              "Error.  Target url: " + base + "/short could not be retrieved.  Connection closed before the end of the body\n"
              "Error.  Target url: " + base + "/bad-status could not be retrieved.  Server response: HTP/1.0 two hundred\n"
              "Error.  Target url: " + base + "/endless could not be retrieved.  Header too long\n"
              "HTTP forwarding error: Scheme gopher for URL gopher://127.0.0.1/x not supported in this KESTO.\n"
              "Error.  Target url: " + base + "/no-location could not be retrieved.  Server response: HTTP/1.0 301 Moved\n"
              "Error. Target url: " + base + "/proxy-auth could not be retrieved: Proxy authentication denied\n"
              "timeout\n"
              "no-connect\n");
}

TEST_F(Protocols, FingerWhoisDaytime) {
    Peer server = python("lines.py", k_line_servers);
    const std::string ports = server.line();
    ASSERT_FALSE(ports.empty());
    const RunResult r = kesto(
        "ports: parse system/script/args none\n"
        "print mold read rejoin [finger://ann@127.0.0.1: ports/1]\n"
        "print mold read rejoin [finger://127.0.0.1: ports/1]\n"
        "print mold read rejoin [whois://example.org@127.0.0.1: ports/2]\n"
        "print mold read rejoin [daytime://127.0.0.1: ports/3]\n"
        "report [read daytime://127.0.0.1:1]\n",
        "'" + ports + "'");
    EXPECT_EQ(r.out,
              "\"Login: ann^/Name: Test^/\"\n"
              "\"Login: (everyone)^/Name: Test^/\"\n"
              "\"Domain: example.org^/Registrar: none^/\"\n"
              "\"Sat Dec 19 01:00:00 2026^/\"\n"
              "no-connect\n");
}

TEST_F(Protocols, SmtpSendAgainstAiosmtpd) {
    if (std::system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-aiosmtpd is not installed (tools/install-deps installs it)";
    const int port = free_port();
    Peer server = python("smtp.py", k_smtp_server, std::to_string(port), "/usr/bin/python3");
    ASSERT_FALSE(server.line().empty());
    write_file(home / "notes.txt", "attached \"text\"\n");
    const RunResult r = kesto(
        "system/schemes/smtp/port-id: to-integer system/script/args\n"
        "system/schemes/smtp/host: \"127.0.0.1\"\n"
        "system/user/email: me@example.org\n"
        "system/user/name: \"Me Myself\"\n"
        "h: make system/standard/email [Subject: \"Fixed^M^/Bcc: evil@x.org\" Date: \"Fri, 18 Dec 2026 10:00:00 +0000\"]\n"
        // Two addresses: one exchange each; with /only one for both. The server
    // takes the dots that were doubled off again, so a line "." and a first
    // line that starts with one arrive as they were written.
        "send/header [a@example.org b@example.org] \"Line one^/.^/.dot^/end\" h\n"
        "send/only/header [c@example.org d@example.org] \".first^/x\" h\n"
        "send/attach/header e@example.org \"see attached\" reduce [%notes.txt reduce [to-file {we\"ird.bin} #{00FF}]] h\n"
        "report [send/header [f@example.org \"g@example.org>^/RCPT TO:<h@x.org\"] \"x\" h]\n"
        "report [send/header f@example.org \"x\" make h [From: \"x@y.org^/RCPT TO: <z@x.org>\"]]\n"
        "print \"sent\"\n",
        std::to_string(port));
    EXPECT_EQ(r.out, "Invalid e-mail address: \"g@example.org>^/RCPT TO:<h@x.org\"\n"
                     "Invalid e-mail address: \"x@y.org^/RCPT TO: <z@x.org>\"\nsent\n");
    const std::string log = slurp(home / "mail.log");
    ASSERT_NE(log.find("RCPT e@"), std::string::npos) << log;
    const std::string head = "From: Me Myself <me@example.org>\r\n";
    const std::string header_end = "Date: Fri, 18 Dec 2026 10:00:00 +0000\r\nSubject: Fixed Bcc: evil@x.org\r\n";
    const std::string mailer = "X-Mailer: KESTO/Voze 1.0.5.3.1\r\n";
    EXPECT_EQ(log.substr(0, log.find("MAIL me@example.org\nRCPT e@")),
              "MAIL me@example.org\nRCPT a@example.org\nDATA\n"
              "To: a@example.org\r\n" + head + header_end + mailer +
                  "\r\nLine one\r\n.\r\n.dot\r\nend\r\n<END>\n"
              "MAIL me@example.org\nRCPT b@example.org\nDATA\n"
              "To: b@example.org\r\n" + head + header_end + mailer +
                  "\r\nLine one\r\n.\r\n.dot\r\nend\r\n<END>\n"
              "MAIL me@example.org\nRCPT c@example.org\nRCPT d@example.org\nDATA\n"
              "To: \r\n" + head + header_end + mailer + "\r\n.first\r\nx\r\n<END>\n");
    // The attachments: base-64 parts whose quoted names keep their quotes.
    const std::string attached = log.substr(log.find("RCPT e@"));
    EXPECT_NE(attached.find("Content-Type: application/octet-stream; name=\"notes.txt\""), std::string::npos);
    EXPECT_NE(attached.find("YXR0YWNoZWQgInRleHQiCg=="), std::string::npos) << attached;
    EXPECT_NE(attached.find("filename=\"we\\\"ird.bin\""), std::string::npos) << attached;
    EXPECT_NE(attached.find("AP8="), std::string::npos);
    EXPECT_EQ(log.find("f@example.org"), std::string::npos);
}

TEST_F(Protocols, PopAgainstPythonServer) {
    const int plain = free_port();
    Peer server = python("pop.py", k_pop_server, std::to_string(plain));
    ASSERT_FALSE(server.line().empty());
    const int apop = free_port();
    Peer apop_server = Peer("exec python3 pop.py " + std::to_string(apop) + " apop", home);
    ASSERT_FALSE(apop_server.line().empty());
    const RunResult r = kesto(
        "ports: parse system/script/args none\n"
        "url: rejoin [pop://ann:pass@127.0.0.1: ports/1]\n"
        "p: open url\n"
        "print [length? p mold pick p 1]\n"
        "print mold copy p\n"
        "remove p\n"
        "print length? p\n"
        "close p\n"
        "print length? read url\n"
        // APOP logs in without the password on the wire; refused, it never
        // falls back to USER and PASS, and a server without a timestamp is refused.
        "spec: [scheme: 'pop host: \"127.0.0.1\" port-id: to-integer ports/2 user: \"ann\" algorithm: 'apop]\n"
        "p: open append copy spec [pass: \"secret\"] print length? p close p\n"
        "report [open append copy spec [pass: \"wrong\"]]\n"
        "report [open append copy spec [pass: \"secret\" port-id: to-integer ports/1]]\n",
        "'" + std::to_string(plain) + " " + std::to_string(apop) + "'");
    EXPECT_EQ(r.out,
              "2 {From: a@x.org\nSubject: one\n\nfirst body\n.dotted\n}\n"
              "[{From: a@x.org\nSubject: one\n\nfirst body\n.dotted\n} \"Subject: two^/^/second^/\"]\n"
              "1\n"
              "2\n"
              "2\n"
              "Server error: tcp -ERR refused\n"
              "Server error: APOP not supported by the server\n");
    const std::string log = slurp(home / "pop.log");
    EXPECT_NE(log.find("DELE 1\nQUIT\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("PASS", log.find("APOP")), std::string::npos) << log;
}

TEST_F(Protocols, ConfirmReadsMultilineReplies) {
    Peer server = python("multi.py", k_multiline_server);
    const std::string port = server.line();
    ASSERT_FALSE(port.empty());
    const RunResult r = kesto(
        "p: open/lines join tcp://127.0.0.1: system/script/args\n"
        "print net-utils/confirm/multiline p [none \"220\" \"NEXT\" \"250\"]\n"
        "report [net-utils/confirm p [\"AGAIN\" [\"3*\" \"4*\"]]]\n"
        "close p\n"
        // Without /multiline the second greeting line is taken for the reply.
        "p: open/lines join tcp://127.0.0.1: system/script/args\n"
        "report [net-utils/confirm p [none \"220\" \"NEXT\" \"250\"]]\n"
        "close p\n",
        port);
    EXPECT_EQ(r.out, "250 ok NEXT\nServer error: tcp 250 ok AGAIN\nServer error: tcp 220-second\n");
}

}  // namespace
