// The https scheme and ssl ports against real TLS servers on 127.0.0.1:
// nginx with a CA and certificates each test makes with the openssl
// command, Tinyproxy for the CONNECT tunnel, and a small Python TLS server
// for the bodies that must be sent byte for byte (chunked, compressed, cut
// short). A test whose server is not installed is skipped.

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

// A plain HTTP server behind nginx's TLS: /echo answers with the request it
// got, so a POST can be seen as nginx passed it on.
const char* k_echo_server = R"(
import socket, sys, threading
port = int(sys.argv[1])
def handle(c):
    try:
        data = b''
        while b'\r\n\r\n' not in data:
            d = c.recv(65536)
            if not d: return
            data += d
        head, _, body = data.partition(b'\r\n\r\n')
        want = 0
        for l in head.split(b'\r\n')[1:]:
            k, _, v = l.partition(b':')
            if k.strip().lower() == b'content-length': want = int(v)
        while len(body) < want:
            d = c.recv(65536)
            if not d: break
            body += d
        r = head + b'\r\n\r\n' + body
        c.sendall(b'HTTP/1.0 200 OK\r\nContent-Length: ' + str(len(r)).encode() + b'\r\n\r\n' + r)
    finally:
        c.close()
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', port)); s.listen(16)
print(port, flush=True)
while True:
    c, _ = s.accept(); threading.Thread(target=handle, args=(c,), daemon=True).start()
)";

// A TLS server acting out bodies as a server may send them, and faults.
const char* k_tls_bodies = R"(
import gzip, socket, ssl, sys, threading, zlib
port = int(sys.argv[1])
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain('server.pem', 'server.key')
def reply(c, body, extra=b''):
    c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: ' + str(len(body)).encode() + b'\r\n' + extra + b'\r\n' + body)
def handle(raw):
    try:
        c = ctx.wrap_socket(raw, server_side=True)
    except (OSError, ssl.SSLError):
        raw.close(); return
    try:
        data = b''
        while b'\r\n\r\n' not in data:
            d = c.recv(65536)
            if not d: return
            data += d
        path = data.split(b' ')[1]
        raw_deflate = zlib.compressobj(wbits=-15)
        if path == b'/chunked':
            c.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n'
                      b'5\r\nhello\r\n7;x=1\r\n, world\r\n0\r\n\r\n')
        elif path == b'/gzip-chunked':
            z = gzip.compress(b'zipped and chunked\n')
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n' +
                      b'%x\r\n' % 3 + z[:3] + b'\r\n' + b'%x\r\n' % (len(z) - 3) + z[3:] + b'\r\n0\r\n\r\n')
        elif path == b'/deflate':
            reply(c, zlib.compress(b'zlib-wrapped deflate'), b'Content-Encoding: deflate\r\n')
        elif path == b'/raw-deflate':
            reply(c, raw_deflate.compress(b'raw deflate') + raw_deflate.flush(), b'Content-Encoding: deflate\r\n')
        elif path == b'/bad-gzip':
            reply(c, gzip.compress(b'tampered')[:-9] + b'X' * 9, b'Content-Encoding: gzip\r\n')
        elif path == b'/long':
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and more')
        elif path == b'/short':
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n' + b'x' * 10)
            c.unwrap()
        elif path == b'/cut-chunked':
            c.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nonly a part')
        elif path == b'/bad-length':
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\nbody')
        elif path == b'/notify':
            # the reply ends with the server's close_notify; the client's
            # own, when it closes, lets unwrap return
            reply(c, b'bye')
            c.unwrap()
            with open('notify.log', 'a') as log: log.write('close_notify\n')
        else:
            reply(c, b'')
    except (OSError, ssl.SSLError):
        pass
    finally:
        try: c.close()
        except OSError: pass
# the second port takes connections and never answers
mute = socket.socket(); mute.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
mute.bind(('127.0.0.1', int(sys.argv[2]))); mute.listen(16)
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', port)); s.listen(16)
print(port, flush=True)
while True:
    c, _ = s.accept(); threading.Thread(target=handle, args=(c,), daemon=True).start()
)";

class Https : public ScriptHome {
protected:
    // A system error is reported with its argument: the TLS texts are in it.
    Https() : ScriptHome("kesto_https_", k_report_id_arg) {}

    // A CA; a server certificate it signs for localhost and 127.0.0.1; one it
    // signs for another name; a self-signed one. False when openssl fails.
    bool make_certificates() {
        const char* script =
            "set -e\n"
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Kesto Test CA' "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign\n"
            "sign() {\n"
            "  openssl req -newkey rsa:2048 -nodes -keyout $1.key -out $1.csr -subj \"/CN=$2\"\n"
            "  printf 'subjectAltName=%s\\n' \"$3\" > $1.ext\n"
            "  openssl x509 -req -in $1.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $1.pem -days 2 "
            "-extfile $1.ext\n"
            "}\n"
            "sign server localhost DNS:localhost,IP:127.0.0.1\n"
            "sign other other.example DNS:other.example\n"
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 -subj /CN=localhost "
            "-addext subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        write_file(home / "certs.sh", script);
        const RunResult r = shell("sh certs.sh");
        EXPECT_EQ(r.status, 0) << r.out;
        return r.status == 0;
    }

    // nginx with TLS servers on [ports]: 0 the CA-signed certificate, 1 the
    // self-signed one, 2 the one for another name; plain http on [plain];
    // /echo passed on to the plain server on [echo].
    Peer nginx(const int ports[3], int echo) {
        fs::create_directories(home / "www");
        fs::create_directories(home / "tmp");
        const std::string dir = home.string();
        auto server = [&](int port, const char* cert) {
            return "  server {\n    listen 127.0.0.1:" + std::to_string(port) + " ssl;\n    ssl_certificate " + dir +
                   "/" + cert + ".pem;\n    ssl_certificate_key " + dir + "/" + cert + ".key;\n    root " + dir +
                   "/www;\n"
                   "    location = /sni { return 200 \"sni=$ssl_server_name\\n\"; }\n"
                   "    location = /moved { return 302 /index.html; }\n"
                   "    location = /echo { proxy_pass http://127.0.0.1:" + std::to_string(echo) + "; }\n"
                   "    gzip on;\n    gzip_http_version 1.0;\n    gzip_min_length 1;\n  }\n";
        };
        write_file(home / "nginx.conf",
                   std::string(getuid() == 0 ? "user root;\n" : "") + "worker_processes 1;\npid " + dir +
                       "/nginx.pid;\nerror_log " + dir + "/error.log;\nevents {}\nhttp {\n  access_log off;\n"
                       "  client_body_temp_path " + dir + "/tmp;\n  proxy_temp_path " + dir +
                       "/tmp;\n  fastcgi_temp_path " + dir + "/tmp;\n  uwsgi_temp_path " + dir +
                       "/tmp;\n  scgi_temp_path " + dir + "/tmp;\n  client_max_body_size 64m;\n" +
                       server(ports[0], "server") +
                       server(ports[1], "self") + server(ports[2], "other") + "}\n");
        return Peer("exec nginx -p '" + dir + "' -c '" + dir + "/nginx.conf' -g 'daemon off;'", home);
    }
};

TEST_F(Https, ReadQueryPostAndABigBodyFromNginx) {
    if (!installed("nginx") || !installed("openssl")) GTEST_SKIP() << "nginx or openssl is not installed (tools/install-deps)";
    ASSERT_TRUE(make_certificates());
    const int echo = free_port();
    Peer echo_server = python("echo.py", k_echo_server, std::to_string(echo));
    ASSERT_FALSE(echo_server.line().empty());
    const int ports[3] = {free_port(), free_port(), free_port()};
    Peer server = nginx(ports, echo);
    write_file(home / "www" / "index.html", "<html>hello</html>\n");
    // 100 MB of bytes of every value: TLS records and the port's pieces
    // never line up with anything in it.
    ASSERT_EQ(shell("head -c 104857600 /dev/urandom > www/big.bin").status, 0);
    const std::string md5 = shell("md5sum www/big.bin | cut -c1-32").out;
    ASSERT_TRUE(port_accepts(ports[0])) << slurp(home / "error.log");
    chmod(home.c_str(), 0755);
    const RunResult r = kesto(
        "system/schemes/https/ca-file: %ca.pem\n"
        "base: join https://localhost: system/script/args\n"
        "print read join base %/index.html\n"
        // Compressed when asked for.
        "print read/custom join base %/index.html [header [Accept-Encoding: \"gzip\"]]\n"
        "p: make port! join base %/index.html\n"
        "query p print [p/size date? p/date p/status]\n"
        "print read join base %/moved\n"
        "report [read join base %/missing.html]\n"
        // POST, as nginx hands it on.
        "r: read/custom join base %/echo?x=1 [post \"a=1&b=2\"]\n"
        "print [found? find/match r \"POST /echo?x=1 HTTP/1.0\" found? find r \"^/a=1&b=2\"]\n"
        // A body of 6 MB goes out whole, in as many writes as TLS needs.
        "big: head insert/dup copy \"\" \"0123456789ab\" 500000\n"
        "r: read/custom join base %/echo reduce ['post big]\n"
        "print equal? big skip r (length? r) - length? big\n"
        // The name is sent for SNI; an address is not.
        "print read join base %/sni\n"
        "print read rejoin [https://127.0.0.1: system/script/args %/sni]\n"
        "b: read/binary join base %/big.bin\n"
        "print [length? b lowercase enbase/base checksum/method b 'md5 16]\n",
        std::to_string(ports[0]));
    const std::string base = "https://localhost:" + std::to_string(ports[0]);
    EXPECT_EQ(r.out, "<html>hello</html>\n\n"
                     "<html>hello</html>\n\n"
                     "19 true file\n"
                     "<html>hello</html>\n\n"
                     "Error.  Target url: " + base + "/missing.html could not be retrieved.  Server response: HTTP/1.1 404 Not Found\n"
                     "true true\n"
                     "true\n"
                     "sni=localhost\n\n"
                     "sni=\n\n"
                     "104857600 " + md5);
}

TEST_F(Https, CertificatesAreCheckedUnlessSwitchedOff) {
    if (!installed("nginx") || !installed("openssl")) GTEST_SKIP() << "nginx or openssl is not installed (tools/install-deps)";
    ASSERT_TRUE(make_certificates());
    const int ports[3] = {free_port(), free_port(), free_port()};
    Peer server = nginx(ports, 1);
    write_file(home / "www" / "index.html", "hello\n");
    ASSERT_TRUE(port_accepts(ports[2])) << slurp(home / "error.log");
    chmod(home.c_str(), 0755);
    const std::string args = "'" + std::to_string(ports[0]) + " " + std::to_string(ports[1]) + " " +
                             std::to_string(ports[2]) + "'";
    const char* script =
        "ports: parse system/script/args none\n"
        "url: func [n] [rejoin [https://localhost: pick ports n %/index.html]]\n"
        "print system/schemes/https/verify\n"
        // An unknown CA, a self-signed certificate, a certificate for another name.
        "report [read url 1]\n"
        "report [read url 2]\n"
        "system/schemes/https/ca-file: %ca.pem\n"
        "report [read url 1]\n"
        "report [read url 2]\n"
        "report [read url 3]\n"
        // Switched off for one request, then for all.
        "report [read/custom url 2 [verify false]]\n"
        "report [read url 2]\n"
        "system/schemes/https/verify: none\n"
        "report [read url 2]\n"
        "system/schemes/https/verify: false\n"
        "report [read url 3]\n"
        // An ssl port: plain until told, its modes, the handshake on set-modes.
        "p: open/lines rejoin [ssl://localhost: ports/1]\n"
        "print mold get-modes p [secure verify server-name]\n"
        "set-modes p [ca-file: %ca.pem secure: true]\n"
        "insert p \"GET /sni HTTP/1.0^/Host: localhost^/\"\n"
        "print [same? p wait [p 5] get-modes p 'secure]\n"
        "while [l: pick p 1] [if find/match l \"sni\" [print l]]\n"
        "report [set-modes p [verify: false]]\n"
        "close p\n"
        "report [open ssl://:8443]\n"
        "report [set-modes open join tcp://localhost: ports/1 [secure: true]]\n";
    const RunResult r = kesto(script, args);
    EXPECT_EQ(r.out,
              "true\n"
              "SSL Error: certificate verify failed for localhost: unable to get local issuer certificate\n"
              "SSL Error: certificate verify failed for localhost: self-signed certificate\n"
              "\"hello^/\"\n"
              "SSL Error: certificate verify failed for localhost: self-signed certificate\n"
              "SSL Error: certificate verify failed for localhost: hostname mismatch\n"
              "\"hello^/\"\n"
              "SSL Error: certificate verify failed for localhost: self-signed certificate\n"
              "SSL Error: certificate verify failed for localhost: self-signed certificate\n"
              "\"hello^/\"\n"
              "[secure: false verify: true server-name: \"localhost\"]\n"
              "true true\n"
              "sni=localhost\n"
              "invalid-arg verify\n"
              "invalid-spec ssl://:8443\n"
              "invalid-arg secure\n");
    // The system store's place can be named by SSL_CERT_FILE instead.
    const RunResult env = kesto("report [read rejoin [https://localhost: first parse system/script/args none %/index.html]]\n",
                                args, "SSL_CERT_FILE=ca.pem");
    EXPECT_EQ(env.out, "\"hello^/\"\n");
}

TEST_F(Https, BodiesAndFaultsOverTls) {
    if (!installed("openssl")) GTEST_SKIP() << "openssl is not installed (tools/install-deps)";
    ASSERT_TRUE(make_certificates());
    const int port = free_port();
    const int mute = free_port();
    Peer server = python("bodies.py", k_tls_bodies, std::to_string(port) + " " + std::to_string(mute));
    ASSERT_FALSE(server.line().empty());
    const RunResult r = kesto(
        "system/schemes/https/ca-file: %ca.pem\n"
        "args: parse system/script/args none\n"
        "base: join https://127.0.0.1: args/1\n"
        "foreach path [%/chunked %/gzip-chunked %/deflate %/raw-deflate %/long] [print mold read join base path]\n"
        "foreach path [%/bad-gzip %/short %/cut-chunked] [report [read join base path]]\n"
        "report [read join base %/bad-length]\n"
        "print read join base %/notify\n"
        // A server that takes the connection and never answers the
        // handshake: the port's timeout.
        "system/schemes/https/timeout: 1\n"
        "report [read rejoin [https://127.0.0.1: args/2 %/]]\n",
        "'" + std::to_string(port) + " " + std::to_string(mute) + "'");
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(r.out, "\"hello, world\"\n"
                     "\"zipped and chunked^/\"\n"
                     "\"zlib-wrapped deflate\"\n"
                     "\"raw deflate\"\n"
                     "\"hello\"\n"
                     "Error.  Target url: " + base + "/bad-gzip could not be retrieved.  Bad gzip data\n"
                     "Error.  Target url: " + base + "/short could not be retrieved.  Connection closed before the end of the body\n"
                     "Error.  Target url: " + base + "/cut-chunked could not be retrieved.  Connection closed before the end of the body\n"
                     "Error.  Target url: " + base + "/bad-length could not be retrieved.  Bad Content-Length: many\n"
                     "bye\n"
                     "SSL Error: the TLS handshake with 127.0.0.1 timed out\n");
    // The server saw the close_notify of the closing port.
    for (int i = 0; i < 100 && slurp(home / "notify.log").empty(); ++i) usleep(20000);
    EXPECT_EQ(slurp(home / "notify.log"), "close_notify\n");
}

TEST_F(Https, ThroughTinyproxysConnectTunnel) {
    if (!installed("nginx") || !installed("openssl") || !installed("tinyproxy"))
        GTEST_SKIP() << "nginx, openssl or tinyproxy is not installed (tools/install-deps)";
    ASSERT_TRUE(make_certificates());
    const int ports[3] = {free_port(), free_port(), free_port()};
    Peer server = nginx(ports, 1);
    const int proxy = free_port();
    // Its own configuration; as root it stays the current user rather than
    // dropping to one that may not exist.
    write_file(home / "tinyproxy.conf", "Port " + std::to_string(proxy) +
                                            "\nListen 127.0.0.1\nTimeout 30\nLogLevel Connect\nLogFile \"" +
                                            (home / "tinyproxy.log").string() +
                                            "\"\nMaxClients 8\nAllow 127.0.0.1\nBasicAuth pu pp\n");
    Peer tinyproxy("exec tinyproxy -d -c tinyproxy.conf", home);
    write_file(home / "www" / "index.html", "hello\n");
    ASSERT_TRUE(port_accepts(ports[0])) << slurp(home / "error.log");
    ASSERT_TRUE(port_accepts(proxy)) << slurp(home / "tinyproxy.log");
    chmod(home.c_str(), 0755);
    const RunResult r = kesto(
        "system/schemes/https/ca-file: %ca.pem\n"
        "args: parse system/script/args none\n"
        "p: system/schemes/default/proxy\n"
        "p/host: \"127.0.0.1\" p/port-id: to-integer args/2 p/type: 'generic\n"
        "page: rejoin [https://localhost: args/1 %/sni]\n"
        // No credentials to give: refused once, not asked again and again.
        "report [read page]\n"
        // Asked for once, then sent with every tunnel.
        "p/user: func [] [\"pu\"] p/pass: func [] [\"pp\"]\n"
        "report [read page]\n"
        "report [read page]\n"
        "print [system/schemes/https/proxy/user system/schemes/https/proxy/pass]\n"
        // Through the tunnel the certificate is the server's, checked as ever.
        "report [read rejoin [https://localhost: args/3 %/sni]]\n",
        "'" + std::to_string(ports[0]) + " " + std::to_string(proxy) + " " + std::to_string(ports[1]) + "'");
    const std::string page = "https://localhost:" + std::to_string(ports[0]) + "/sni";
    EXPECT_EQ(r.out, "Error. Target url: " + page + " could not be retrieved: Proxy authentication denied\n"
                     "\"sni=localhost^/\"\n"
                     "\"sni=localhost^/\"\n"
                     "pu pp\n"
                     "SSL Error: certificate verify failed for localhost: self-signed certificate\n");
    const std::string log = slurp(home / "tinyproxy.log");
    EXPECT_NE(log.find("CONNECT localhost:" + std::to_string(ports[0]) + " HTTP/1.1"), std::string::npos) << log;
}

TEST_F(Https, ThroughSocksProxies) {
    if (!installed("nginx") || !installed("openssl")) GTEST_SKIP() << "nginx or openssl is not installed (tools/install-deps)";
    ASSERT_TRUE(make_certificates());
    const int ports[3] = {free_port(), free_port(), free_port()};
    Peer server = nginx(ports, 1);
    const int proxy = free_port();
    Peer socks = python("socks.py", k_socks_server, std::to_string(proxy));
    ASSERT_FALSE(socks.line().empty());
    ASSERT_TRUE(port_accepts(ports[0])) << slurp(home / "error.log");
    chmod(home.c_str(), 0755);
    // The SOCKS exchange goes in the clear, then TLS with the server, whose
    // name is the one sent and checked, not the proxy's. SOCKS 4 names the
    // server by its address.
    const RunResult r = kesto(
        "system/schemes/https/ca-file: %ca.pem\n"
        "args: parse system/script/args none\n"
        "p: system/schemes/default/proxy\n"
        "p/host: \"127.0.0.1\" p/port-id: to-integer args/2\n"
        "foreach type [socks5 socks4] [p/type: type report [read rejoin [https://localhost: args/1 %/sni]]]\n",
        "'" + std::to_string(ports[0]) + " " + std::to_string(proxy) + "'");
    EXPECT_EQ(r.out, "\"sni=localhost^/\"\n\"sni=localhost^/\"\n");
    // (SOCKS 4 lines end with the user sent, none here.)
    const std::string port = std::to_string(ports[0]);
    EXPECT_EQ(slurp(home / "socks.log"), "socks5 localhost:" + port + "\nsocks4 127.0.0.1:" + port + " \n");
}

}  // namespace
