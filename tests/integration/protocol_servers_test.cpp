// The Internet protocol schemes against the real servers a user meets:
// Dovecot for pop, Dante for SOCKS 4 and 5 (connect and bind), Tinyproxy
// as a generic proxy, xinetd's own daytime service, and efingerd for
// finger. Each test writes the server's configuration into its own
// directory, starts the server on a free port of 127.0.0.1 in the
// foreground and stops it afterwards. A server that is not installed skips
// its test (tools/install-deps installs them all). Running as root, the
// servers drop to "nobody"; as another user they run as that user.

#include <gtest/gtest.h>

#include "../support/fresh_home.h"
#include "../support/peer.h"
#include "../support/script_home.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace fresh_home;

bool is_root() { return getuid() == 0; }

std::string user_name() {
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "nobody";
}

std::string group_name(gid_t gid) {
    const group* gr = getgrgid(gid);
    return gr ? gr->gr_name : "nogroup";
}

// Whom a server's unprivileged work runs as: nobody for root, else the user.
std::string server_user() { return is_root() ? "nobody" : user_name(); }

class ProtocolServers : public ScriptHome {
protected:
    ProtocolServers() : ScriptHome("kesto_srv_") {}

    void SetUp() override {
        ScriptHome::SetUp();
        // the servers' unprivileged processes read their files here
        chmod(home.c_str(), 0755);
    }

    // A server started in [home] with its output in [log].
    Peer server(const std::string& command, const std::string& log) {
        return Peer("PATH=\"$PATH:/usr/sbin:/sbin\" exec " + command + " >'" + (home / log).string() + "' 2>&1", home);
    }

    // nginx serving www/ in [home] on [port].
    Peer nginx(int port) {
        fs::create_directories(home / "www");
        fs::create_directories(home / "tmp");
        const std::string dir = home.string();
        write_file(home / "nginx.conf",
                   std::string(is_root() ? "user root;\n" : "") + "worker_processes 1;\npid " + dir +
                       "/nginx.pid;\nerror_log " + dir + "/nginx-error.log;\nevents {}\nhttp {\n"
                       "  access_log off;\n  client_body_temp_path " + dir + "/tmp;\n  proxy_temp_path " + dir +
                       "/tmp;\n  fastcgi_temp_path " + dir + "/tmp;\n  uwsgi_temp_path " + dir +
                       "/tmp;\n  scgi_temp_path " + dir + "/tmp;\n"
                       "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + dir +
                       "/www;\n  }\n}\n");
        write_file(home / "www" / "index.html", "<html>hello</html>\n");
        return server("nginx -p '" + dir + "' -c '" + dir + "/nginx.conf' -g 'daemon off;'", "nginx.out");
    }

    // xinetd in the foreground with [services] (the bodies of service
    // entries, without their bind and port lines, each given a port).
    Peer xinetd(const std::string& services, const std::string& prefix = "") {
        write_file(home / "xinetd.conf", "defaults\n{\n}\n" + services);
        return server(prefix + "xinetd -dontfork -f '" + (home / "xinetd.conf").string() + "' -pidfile '" +
                          (home / "xinetd.pid").string() + "' -filelog '" + (home / "xinetd.log").string() + "'",
                      "xinetd.out");
    }
    static std::string xinetd_service(const std::string& name, int port, const std::string& body) {
        return "service " + name + "\n{\n" + body + "\tsocket_type = stream\n\tprotocol = tcp\n\twait = no\n"
               "\tbind = 127.0.0.1\n\tport = " + std::to_string(port) + "\n}\n";
    }
};

// --- pop: Dovecot ----------------------------------------------------------

class Dovecot : public ProtocolServers {
protected:
    // Dovecot on [port] with the mailbox of ann (password "secret") in
    // mbox form. Dovecot refuses to give mail to uid 0, so as root the
    // mailbox belongs to nobody; otherwise everything runs as the user.
    Peer start(int port) {
        const fs::path mail = home / "mail" / "ann";
        fs::create_directories(mail);
        fs::create_directories(home / "run");
        write_file(mail / "inbox",
                   "From a@x.org Thu Jan  1 00:00:00 2026\n"
                   "From: a@x.org\nSubject: one\n\nfirst body\n.dotted\n\n"
                   "From b@x.org Thu Jan  1 00:00:00 2026\n"
                   "Subject: two\n\nsecond\n");
        write_file(home / "passwd", "ann:{PLAIN}secret\n");
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (is_root()) {
            const passwd* nobody = getpwnam("nobody");
            uid = nobody ? nobody->pw_uid : 65534;
            gid = nobody ? nobody->pw_gid : 65534;
            shell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " mail");
        }
        const std::string user = server_user();
        const std::string dir = home.string();
        write_file(home / "dovecot.conf",
                   "base_dir = " + dir + "/run\nstate_dir = " + dir + "/run\nlog_path = " + dir +
                       "/dovecot.log\n"
                       "protocols = pop3\nlisten = 127.0.0.1\nssl = no\ndisable_plaintext_auth = no\n"
                       // APOP needs the password in the clear on the server's side
                       "auth_mechanisms = plain apop\nauth_failure_delay = 0\n"
                       "default_internal_user = " + user + "\ndefault_login_user = " + user +
                       "\ndefault_internal_group = " + group_name(gid) + "\n"
                       "mail_location = mbox:" + dir + "/mail/%u:INBOX=" + dir + "/mail/%u/inbox\n"
                       "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " + dir + "/passwd\n}\n"
                       "userdb {\n  driver = static\n  args = uid=" + std::to_string(uid) + " gid=" + std::to_string(gid) +
                       " home=" + dir +
                       "/mail/%u\n}\n"
                       "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    address = 127.0.0.1\n"
                       "    port = " + std::to_string(port) + "\n  }\n}\n"
                       "service anvil {\n  chroot =\n}\n");
        return server("dovecot -F -c '" + dir + "/dovecot.conf'", "dovecot.out");
    }
};

TEST_F(Dovecot, ReadDeleteAndApop) {
    if (!installed("dovecot")) GTEST_SKIP() << "dovecot is not installed (tools/install-deps installs dovecot-pop3d)";
    const int port = free_port();
    Peer pop = start(port);
    ASSERT_TRUE(port_accepts(port)) << slurp(home / "dovecot.log") << slurp(home / "dovecot.out");
    const RunResult r = kesto(
        "url: rejoin [pop://ann:secret@127.0.0.1: system/script/args]\n"
        // all messages, as the server keeps them; a line that starts with a
        // dot arrives as it was written
        "print mold read url\n"
        "p: open url\n"
        "print [length? p mold pick p 1]\n"
        "remove p\n"
        "print length? p\n"
        "close p\n"
        // the deletion took effect when the port was closed
        "m: read url\n"
        "print [length? m get in import-email first m 'subject]\n"
        "report [read rejoin [pop://ann:wrong@127.0.0.1: system/script/args]]\n"
        // APOP: the digest of the server's timestamp and the password
        "spec: [scheme: 'pop host: \"127.0.0.1\" port-id: to-integer system/script/args user: \"ann\" algorithm: 'apop]\n"
        "p: open append copy spec [pass: \"secret\"] print [length? p get in import-email first p 'subject] close p\n"
        // refused, it never falls back to USER and PASS
        "report [open append copy spec [pass: \"wrong\"]]\n",
        std::to_string(port));
    EXPECT_EQ(r.out,
              "[{From: a@x.org\nSubject: one\n\nfirst body\n.dotted\n} \"Subject: two^/^/second^/\"]\n"
              "2 {From: a@x.org\nSubject: one\n\nfirst body\n.dotted\n}\n"
              "1\n"
              "1 two\n"
              "Server error: tcp -ERR [AUTH] Authentication failed.\n"
              "1 two\n"
              "Server error: tcp -ERR [AUTH] Authentication failed.\n");
    // The refused APOP session was one attempt, by APOP alone. Dovecot's
    // log process may write the last lines a little after the session ends.
    const std::regex refused("auth failed, 1 attempts[^\n]*method=APOP");
    std::string log = slurp(home / "dovecot.log");
    for (int i = 0; i < 100 && !std::regex_search(log, refused); ++i) {
        usleep(100000);
        log = slurp(home / "dovecot.log");
    }
    EXPECT_TRUE(std::regex_search(log, refused)) << log;
    EXPECT_NE(log.find("Login: user=<ann>, method=APOP"), std::string::npos) << log;
    // The refused USER/PASS login closed its connection at once, not when
    // the script ended. (Dovecot makes the next login from the address
    // wait a few seconds after a refused one.)
    EXPECT_LT(log.find("method=PLAIN, rip"), log.find("Login: user=<ann>, method=APOP")) << log;
}

// --- SOCKS: Dante -----------------------------------------------------------

class Dante : public ProtocolServers {
protected:
    // Dante on [port]; [method] is "none" or "username" (checked against
    // the system's users).
    Peer start(int port, const std::string& method, const std::string& name) {
        const std::string conf = (home / (name + ".conf")).string();
        write_file(conf, "logoutput: " + (home / (name + ".log")).string() + "\n"
                         "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
                         "external: 127.0.0.1\n"
                         "socksmethod: " + method + "\nclientmethod: none\n" +
                         (is_root() ? "user.privileged: root\nuser.unprivileged: nobody\n" : "") +
                         "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                         "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: bind connect bindreply }\n"
                         "socks pass { from: 0.0.0.0/0 to: 127.0.0.0/8 command: bindreply }\n");
        return server("danted -N 1 -f '" + conf + "' -p '" + (home / (name + ".pid")).string() + "'", name + ".out");
    }
};

TEST_F(Dante, HttpAndTcpThroughSocks5AndSocks4) {
    if (!installed("danted")) GTEST_SKIP() << "danted is not installed (tools/install-deps installs dante-server)";
    if (!installed("nginx")) GTEST_SKIP() << "nginx is not installed (tools/install-deps installs it)";
    if (!installed("xinetd")) GTEST_SKIP() << "xinetd is not installed (tools/install-deps installs it)";
    const int web = free_port(), socks = free_port(), daytime = free_port();
    Peer www = nginx(web);
    Peer proxy = start(socks, "none", "dante");
    Peer inetd = xinetd(xinetd_service("daytime", daytime, "\ttype = INTERNAL UNLISTED\n\tid = daytime-stream\n"));
    ASSERT_TRUE(port_accepts(web));
    ASSERT_TRUE(port_accepts(socks)) << slurp(home / "dante.log") << slurp(home / "dante.out");
    ASSERT_TRUE(port_accepts(daytime)) << slurp(home / "xinetd.log");
    const RunResult r = kesto(
        "ports: parse system/script/args none\n"
        "p: system/schemes/default/proxy\n"
        "p/host: \"127.0.0.1\" p/port-id: to-integer ports/2\n"
        "foreach type [socks5 socks4] [\n"
        "    p/type: type\n"
        // http, a host name the proxy resolves (SOCKS 5) or the script (SOCKS 4),
        // and a plain tcp protocol
        "    prin read rejoin [http://127.0.0.1: ports/1 %/index.html]\n"
        "    prin read rejoin [http://localhost: ports/1 %/index.html]\n"
        "    print parse/all read rejoin [daytime://127.0.0.1: ports/3] [2 skip \" \" 3 skip \" \" 4 skip to end]\n"
        // nothing listens where the proxy is sent
        "    report [read http://127.0.0.1:1/]\n"
        "]\n",
        "'" + std::to_string(web) + " " + std::to_string(socks) + " " + std::to_string(daytime) + "'");
    EXPECT_EQ(r.out,
              "<html>hello</html>\n<html>hello</html>\ntrue\nConnection to 127.0.0.1 failed\n"
              "<html>hello</html>\n<html>hello</html>\ntrue\nConnection to 127.0.0.1 failed\n");
}

// The proxy listens for the peer (bind); a connection to the address it
// names reaches the script through it, and accept-proxy names the peer.
TEST_F(Dante, BindAndAcceptThroughSocks5AndSocks4) {
    if (!installed("danted")) GTEST_SKIP() << "danted is not installed (tools/install-deps installs dante-server)";
    const int socks = free_port();
    Peer proxy = start(socks, "none", "dante");
    ASSERT_TRUE(port_accepts(socks)) << slurp(home / "dante.log") << slurp(home / "dante.out");
    const RunResult r = kesto(
        "p: system/schemes/default/proxy\n"
        "p/host: \"127.0.0.1\" p/port-id: to-integer system/script/args\n"
        "foreach type [socks5 socks4] [\n"
        "    p/type: type\n"
        "    b: make port! daytime://127.0.0.1:1\n"
        "    sub: net-utils/connect-proxy b 'bind\n"
        "    prin [type sub/host integer? sub/port-id \"\"]\n"
        // the peer connects to where the proxy listens, and speaks first
        "    peer: open/binary/direct rejoin [tcp:// sub/host \":\" sub/port-id]\n"
        "    write-io peer #{68656C6C6F} 5\n"
        "    net-utils/accept-proxy sub\n"
        "    prin [sub/host = peer/local-ip sub/port-id = peer/local-port \"\"]\n"
        "    buffer: make binary! 16\n"
        "    while [5 > length? buffer] [if 1 > read-io sub buffer 5 - length? buffer [break]]\n"
        "    write-io sub #{6F6B} 2\n"
        "    answer: make binary! 16\n"
        "    while [2 > length? answer] [if 1 > read-io peer answer 2 - length? answer [break]]\n"
        "    print [to-string buffer to-string answer]\n"
        "    close peer close sub\n"
        "]\n",
        std::to_string(socks));
    EXPECT_EQ(r.out, "socks5 127.0.0.1 true true true hello ok\nsocks4 127.0.0.1 true true true hello ok\n");
}

// Dante's username method checks a system user's password, so the test
// makes a user of its own for the run, and needs root to do so.
TEST_F(Dante, Socks5UserAndPassword) {
    if (!installed("danted")) GTEST_SKIP() << "danted is not installed (tools/install-deps installs dante-server)";
    if (!installed("nginx")) GTEST_SKIP() << "nginx is not installed (tools/install-deps installs it)";
    if (!is_root() || !installed("useradd"))
        GTEST_SKIP() << "Dante checks SOCKS 5 passwords against system users; making one for the test needs root";
    const std::string user = "kst" + std::to_string(getpid());
    // useradd and userdel lock the user files: another test run may hold them
    bool made = false;
    for (int i = 0; i < 50 && !made; ++i) {
        made = shell("useradd -M -N -d /nonexistent -s /usr/sbin/nologin " + user).status == 0;
        if (!made) usleep(100000);
    }
    ASSERT_TRUE(made) << "could not add the user " << user;
    struct Remove {
        std::string user;
        ~Remove() {
            for (int i = 0; i < 50; ++i) {
                if (std::system(("userdel " + user + " >/dev/null 2>&1").c_str()) == 0) break;
                usleep(100000);
            }
        }
    } remove{user};
    ASSERT_EQ(shell("echo '" + user + ":s3cret-pw' | chpasswd").status, 0);
    const int web = free_port(), socks = free_port();
    Peer www = nginx(web);
    Peer proxy = start(socks, "username", "dante");
    ASSERT_TRUE(port_accepts(web));
    ASSERT_TRUE(port_accepts(socks)) << slurp(home / "dante.log") << slurp(home / "dante.out");
    const RunResult r = kesto(
        "ports: parse system/script/args none\n"
        "p: system/schemes/default/proxy\n"
        "p/host: \"127.0.0.1\" p/port-id: to-integer ports/2 p/type: 'socks5\n"
        "url: rejoin [http://127.0.0.1: ports/1 %/index.html]\n"
        "p/user: ports/3 p/pass: \"s3cret-pw\"\n"
        "prin read url\n"
        "p/pass: \"wrong\"\n"
        "report [read url]\n"
        // asked for on first use, as set-net leaves them
        "p/user: func [] [ports/3] p/pass: func [] [\"s3cret-pw\"]\n"
        "prin read url\n",
        "'" + std::to_string(web) + " " + std::to_string(socks) + " " + user + "'");
    EXPECT_EQ(r.out, "<html>hello</html>\nFailed proxy user authentication\n<html>hello</html>\n");
}

// --- generic proxy: Tinyproxy -----------------------------------------------

TEST_F(ProtocolServers, HttpThroughTinyproxy) {
    if (!installed("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed (tools/install-deps installs it)";
    if (!installed("nginx")) GTEST_SKIP() << "nginx is not installed (tools/install-deps installs it)";
    const int web = free_port(), open_proxy = free_port(), auth_proxy = free_port();
    auto config = [&](const std::string& name, int port, const std::string& extra) {
        write_file(home / (name + ".conf"),
                   std::string(is_root() ? "User nobody\nGroup nogroup\n" : "") + "Port " + std::to_string(port) +
                       "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\nLogLevel Info\n" + extra);
        return server("tinyproxy -d -c '" + (home / (name + ".conf")).string() + "'", name + ".out");
    };
    Peer www = nginx(web);
    Peer plain = config("plain", open_proxy, "");
    Peer auth = config("auth", auth_proxy, "BasicAuth pu pp\n");
    ASSERT_TRUE(port_accepts(web));
    ASSERT_TRUE(port_accepts(open_proxy)) << slurp(home / "plain.out");
    ASSERT_TRUE(port_accepts(auth_proxy)) << slurp(home / "auth.out");
    const RunResult r = kesto(
        "ports: parse system/script/args none\n"
        "url: rejoin [http://localhost: ports/1 %/index.html]\n"
        "p: system/schemes/default/proxy\n"
        "p/host: \"127.0.0.1\" p/port-id: to-integer ports/2 p/type: 'generic\n"
        "prin read url\n"
        // a proxy that wants credentials: asked for once, then kept
        "p/port-id: to-integer ports/3\n"
        "p/user: func [] [\"pu\"] p/pass: func [] [\"pp\"]\n"
        "prin read url\n"
        "print [system/schemes/http/proxy/user system/schemes/http/proxy/pass]\n"
        "system/schemes/http/proxy/pass: p/pass: \"wrong\"\n"
        "report [read url]\n",
        "'" + std::to_string(web) + " " + std::to_string(open_proxy) + " " + std::to_string(auth_proxy) + "'");
    // Tinyproxy answers credentials it refuses with 401, which is no
    // success, no redirection and no request for proxy credentials.
    EXPECT_EQ(r.out, "<html>hello</html>\n<html>hello</html>\npu pp\n"
                     "Error.  Target url: http://localhost:" + std::to_string(web) +
                         "/index.html could not be retrieved.  Server response: HTTP/1.0 401 Unauthorized\n");
    // Both requests went through the proxies.
    for (const char* name : {"plain", "auth"}) {
        const std::string log = slurp(home / (std::string(name) + ".out"));
        EXPECT_NE(log.find("Established connection to host \"localhost\""), std::string::npos) << name << log;
    }
}

// --- daytime and whois: xinetd; finger: efingerd ---------------------------

TEST_F(ProtocolServers, DaytimeAndWhoisFromXinetd) {
    if (!installed("xinetd")) GTEST_SKIP() << "xinetd is not installed (tools/install-deps installs it)";
    const int daytime = free_port(), whois = free_port();
    // whois: a line in, an answer out, as any whois server does
    write_file(home / "whois.sh",
               "read q\nq=$(printf %s \"$q\" | tr -d '\\r')\nprintf 'Domain: %s\\r\\nRegistrar: none\\r\\n' \"$q\"\n");
    Peer inetd = xinetd(xinetd_service("daytime", daytime, "\ttype = INTERNAL UNLISTED\n\tid = daytime-stream\n") +
                        xinetd_service("whois", whois,
                                       "\ttype = UNLISTED\n\tuser = " + server_user() + "\n" +
                                           "\tserver = /bin/sh\n\tserver_args = " + (home / "whois.sh").string() +
                                           "\n"));
    ASSERT_TRUE(port_accepts(daytime)) << slurp(home / "xinetd.log") << slurp(home / "xinetd.out");
    ASSERT_TRUE(port_accepts(whois)) << slurp(home / "xinetd.log");
    const RunResult r = kesto(
        "ports: parse system/script/args none\n"
        "print mold read rejoin [daytime://127.0.0.1: ports/1]\n"
        "print mold read rejoin [whois://example.org@127.0.0.1: ports/2]\n",
        "'" + std::to_string(daytime) + " " + std::to_string(whois) + "'");
    // xinetd's daytime: "04 JAN 2027 14:07:40 UTC"
    EXPECT_TRUE(std::regex_match(r.out, std::regex("\"\\d\\d [A-Z]{3} \\d{4} \\d\\d:\\d\\d:\\d\\d [A-Z]+\\^/\"\n"
                                                   "\"Domain: example.org\\^/Registrar: none\\^/\"\n")))
        << r.out;
}

// efingerd answers with the programs in /etc/efingerd alone; the test's own
// go over them in a mount namespace of the server's, which needs root.
TEST_F(ProtocolServers, FingerFromEfingerd) {
    if (!installed("xinetd") || !installed("efingerd"))
        GTEST_SKIP() << "xinetd or efingerd is not installed (tools/install-deps installs them)";
    if (!is_root() || !installed("unshare"))
        GTEST_SKIP() << "efingerd reads only /etc/efingerd: giving it the test's programs needs root";
    const fs::path programs = home / "efingerd";
    fs::create_directories(programs);
    write_file(programs / "list", "#!/bin/sh\necho \"everyone on $2\"\n");
    write_file(programs / "luser", "#!/bin/sh\necho \"user $3 asked by $1 on $2\"\n");
    write_file(programs / "nouser", "#!/bin/sh\necho \"no user $3\"\n");
    shell("chmod 755 efingerd/*");
    const int port = free_port();
    Peer inetd = xinetd(xinetd_service("finger", port,
                                       "\ttype = UNLISTED\n\tuser = nobody\n\tserver = /usr/sbin/efingerd\n"
                                       "\tserver_args = -n\n"),
                        "unshare -m sh -c 'mount --bind \"$0\" /etc/efingerd && exec \"$@\"' '" + programs.string() +
                            "' ");
    ASSERT_TRUE(port_accepts(port)) << slurp(home / "xinetd.log") << slurp(home / "xinetd.out");
    const RunResult r = kesto(
        "port: system/script/args\n"
        "print mold read rejoin [finger://root@127.0.0.1: port]\n"
        "print mold read rejoin [finger://no-such-user@127.0.0.1: port]\n"
        "print mold read rejoin [finger://127.0.0.1: port]\n",
        std::to_string(port));
    // efingerd puts the login name of a known user first, and an empty
    // line after the programs' output.
    EXPECT_EQ(r.out, "\"root^/user root asked by (null) on 127.0.0.1^/^/\"\n"
                     "\"no user no-such-user^/^/\"\n"
                     "\"everyone on 127.0.0.1^/^/\"\n");
}

}  // namespace

// --- faults the real servers above do not make -------------------------------

namespace {

// Each connection gets the fault its first line names: a chunked body cut
// inside a chunk, a header cut inside a line, a body that stops coming,
// and, for pop, a message cut off, a greeting that never comes.
const char* k_fault_server = R"(
import socket, sys, threading, time
def handle(c, kind):
    try:
        f = c.makefile('rb')
        if kind == 'pop-cut':
            c.sendall(b'+OK ready\r\n')
            for line in f:
                cmd = line.split()[0].upper()
                if cmd == b'STAT': c.sendall(b'+OK 1 100\r\n')
                elif cmd == b'LIST': c.sendall(b'+OK\r\n1 100\r\n.\r\n')
                elif cmd == b'RETR':
                    c.sendall(b'+OK\r\nSubject: cut\r\n\r\nthe first line\r\n'); break
                else: c.sendall(b'+OK\r\n')
            return
        if kind == 'pop-silent':
            time.sleep(20); return
        if kind == 'socks':
            # the second reply of a SOCKS 5 bind, its peer given by name;
            # then one cut short
            c.sendall(b'\x05\x00\x00\x03\x0cpeer.example\x12\x34data' if f.read(1) == b'n' else b'\x05\x00\x00\x01\x7f')
            return
        path = f.readline().split()[1]
        while f.readline() not in (b'\r\n', b'\n', b''): pass
        if path == b'/cut-chunk':
            c.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nonly part')
        elif path == b'/cut-header':
            c.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: text/pl')
        elif path == b'/stall':
            c.sendall(b'HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nsome')
            time.sleep(20)
    except OSError:
        pass
    finally:
        c.close()
ports = []
for kind in ['http', 'pop-cut', 'pop-silent', 'socks']:
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', 0)); s.listen(8); ports.append(s.getsockname()[1])
    def serve(s=s, kind=kind):
        while True:
            c, _ = s.accept(); threading.Thread(target=handle, args=(c, kind), daemon=True).start()
    threading.Thread(target=serve, daemon=True).start()
print(' '.join(map(str, ports)), flush=True)
threading.Event().wait()
)";

TEST_F(ProtocolServers, FaultsInTheMiddleOfAReply) {
    write_file(home / "faults.py", k_fault_server);
    Peer faults("exec python3 faults.py", home);
    const std::string ports = faults.line();
    ASSERT_FALSE(ports.empty());
    const RunResult r = kesto(
        "ports: parse system/script/args none\n"
        "base: join http://127.0.0.1: ports/1\n"
        "report [read join base %/cut-chunk]\n"
        "report [read join base %/cut-header]\n"
        "system/schemes/http/timeout: 1\n"
        "report [read join base %/stall]\n"
        "report [read rejoin [pop://ann:pw@127.0.0.1: ports/2]]\n"
        "system/schemes/pop/timeout: 1\n"
        "report [read rejoin [pop://ann:pw@127.0.0.1: ports/3]]\n"
        "d: open/binary/direct rejoin [tcp://127.0.0.1: ports/4] write-io d #{6E} 1\n"
        "net-utils/accept-proxy d b: make binary! 8 read-io d b 8 print [d/host d/port-id to-string b] close d\n"
        "d: open/binary/direct rejoin [tcp://127.0.0.1: ports/4] write-io d #{78} 1\n"
        "report [net-utils/accept-proxy d] close d\n",
        "'" + ports + "'");
    const std::string base = "http://127.0.0.1:" + ports.substr(0, ports.find(' '));
    EXPECT_EQ(r.out,
              "Error.  Target url: " + base + "/cut-chunk could not be retrieved.  Connection closed before the end of the body\n"
              "Error.  Target url: " + base + "/cut-header could not be retrieved.  Connection closed before the end of the header\n"
              "timeout\n"
              "Server error: tcp connection failed\n"
              "timeout\n"
              "peer.example 4660 data\n"
              "Accepting connection from proxy failed\n");
}

}  // namespace
