// Network ports against real peers on 127.0.0.1: Python standard-library
// servers, socat, and a second kesto process, each started and stopped by
// the test. The fault table covers what goes wrong on a network: a peer
// that closes mid-line, never answers, refuses, resets, reads slowly, or
// arrives 500 at once.

#include <gtest/gtest.h>

#include "../support/fresh_home.h"
#include "../support/peer.h"
#include "../support/script_home.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace fresh_home;

// A line server: answers "echo: LINE" to each line, and acts out a fault
// when a line asks for one.
const char* k_line_server = R"(
import socket, socketserver, struct, sys, time
class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        for line in self.rfile:
            word = line.strip()
            if word == b'half':
                self.wfile.write(b'partial'); self.wfile.flush(); return
            if word == b'silent':
                time.sleep(30); return
            if word == b'reset':
                self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
                self.request.close(); return
            self.wfile.write(b'echo: ' + line); self.wfile.flush()
socketserver.ThreadingTCPServer.allow_reuse_address = True
server = socketserver.ThreadingTCPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// Binding to port 0 lets the kernel pick a free port, and printing it after the bind tells the
// test both where to send and that the socket is ready. The flush matters because Python holds
// back output that does not go to a terminal. Each datagram goes back to the address it came from
// with "udp: " in front, so the client can tell a reply from its own text.
const char* k_udp_server = R"(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
print(s.getsockname()[1], flush=True)
while True:
    data, peer = s.recvfrom(65536)
    s.sendto(b'udp: ' + data, peer)
)";

// Reads everything from one connection slowly at first, so the writer
// meets a full socket buffer; prints the byte count and MD5 of it.
const char* k_slow_reader = R"(
import hashlib, socket, time
l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(1)
print(l.getsockname()[1], flush=True)
c, _ = l.accept()
h = hashlib.md5(); total = 0; reads = 0
while True:
    b = c.recv(16384)
    if not b: break
    h.update(b); total += len(b); reads += 1
    if reads < 300: time.sleep(0.002)
print(total, h.hexdigest().upper(), flush=True)
)";

// 500 clients connect at once, each sends a line and checks the echo.
const char* k_crowd = R"(
import selectors, socket, sys
port = int(sys.argv[1]); n = 500
sel = selectors.DefaultSelector(); socks = []
for i in range(n):
    s = socket.socket(); s.setblocking(False); s.connect_ex(('127.0.0.1', port))
    sel.register(s, selectors.EVENT_WRITE, i); socks.append(s)
got = {}; sent = set()
while len(got) < n:
    events = sel.select(timeout=30)
    if not events: break
    for key, mask in events:
        s, i = key.fileobj, key.data
        if mask & selectors.EVENT_WRITE and i not in sent:
            s.send(b'client %d\n' % i); sent.add(i)
            sel.modify(s, selectors.EVENT_READ, i)
        elif mask & selectors.EVENT_READ:
            data = s.recv(100)
            got[i] = got.get(i, b'') + data
            if data.endswith(b'\n') or not data:
                sel.unregister(s); s.close()
ok = sum(1 for i in range(n) if got.get(i, b'').rstrip() == b'client %d' % i)
print('served', ok, flush=True)
)";

// Fixture for kesto scripts that talk to a peer. The servers here take port 0 and print the port
// they were given once they are bound, so a test reads that first line before it starts a client;
// this replaces any sleep or retry. Scripts that call report must have k_report put in front of
// them, since the empty string passed here supplies none.
class NetPeers : public ScriptHome {
protected:
    // Scripts define their own report when they need one.
    NetPeers() : ScriptHome("kesto_net_", "") {}

    // Starts a second kesto that runs beside the test, where kesto() hands back a finished result.
    // The source is written into the test's home and run from there, so its bare name is enough.
    // Callers put the KESTO [] header in the source themselves. Name and args go into the command
    // line unquoted, so they must hold nothing the shell would split or expand.
    Peer kesto_peer(const char* name, const std::string& source, const std::string& args = "") {
        write_file(home / name, source);
        // With exec the shell is replaced by kesto, so the process that wait() reports on is kesto
        // itself and not a shell around it.
        return Peer("exec " KESTO_BINARY " -cs " + std::string(name) + " " + args, home);
    }
};

// The error id a script line raised, or its molded value.
const char* k_report =
    "report: func [b /local r] [either error? set/any 'r try b [r: disarm r print r/id] [print mold :r]]\n";

// Takes three connections in turn to one line server: line mode, binary read-io with its two ways
// of finding nothing to read, and an async connect finished by a second open. The server gives
// each connection its own thread.
TEST_F(NetPeers, TcpClientAgainstPythonLineServer) {
    Peer server = python("lines.py", k_line_server);
    const std::string port = server.line();
    ASSERT_FALSE(port.empty());
    const RunResult r = kesto(std::string(k_report) +
                              "port: to-integer system/script/args\n"
                              "p: open/lines join tcp://127.0.0.1: port\n"
                              "insert p \"hello\"\n"
                              "print first p\n"
                              "print [p/remote-ip = 127.0.0.1 p/remote-port = port p/local-ip integer? p/local-port]\n"
                              "query p print p/status\n"
                              "close p\n"
                              // A name host, the block spec, read-io in pieces.
                              "p: open/binary [scheme: 'tcp host: \"localhost\" port-id: port]\n"
                              "insert p \"abc^/\"\n"
                              "buf: make binary! 100  wait p\n"
                              "print [read-io p buf 100 mold to-string buf]\n"
                              // Nothing waiting: no-wait gives a negative count, async read would-block.
                              "set-modes p [no-wait: true]\n"
                              "print 0 > read-io p buf 100\n"
                              "set-modes p [no-wait: false async-modes: [read]]\n"
                              "report [read-io p buf 100]\n"
                              "close p\n"
                              // Async connect: would-block (unless loopback connects at
                              // once), then opening the same port again completes it.
                              "p: make port! join tcp://127.0.0.1: port\n"
                              "p/async-modes: [connect]\n"
                              "if error? e: try [open/lines p] [\n"
                              "    e: disarm e if any [e/id <> 'would-block p/state/misc/3 <> 1] [print \"not connecting\"]\n"
                              "    wait [p 5] p/async-modes: none open/lines p]\n"
                              "insert p \"again\" print first p close p\n",
                              port);
    // The 10 is "echo: " (6 bytes) plus "abc" and its newline (4), so read-io returns what has
    // arrived though 100 were asked for. The would-block line comes from the async read. An async
    // connect that fails in some other way would add "not connecting" and break the match.
    EXPECT_EQ(r.out,
              "echo: hello\n"
              "true true 127.0.0.1 true\n"
              "true\n"
              "10 \"echo: abc^/\"\n"
              "true\n"
              "would-block\n"
              "echo: again\n");
}

// The server counts a client when pick returns none at the end of its connection, not per line.
// Socat is the first and the kesto client, with its two lines on one connection, the second, so
// served reaches 2 and the until loop ends.
TEST_F(NetPeers, ListenPortServesSocatAndKesto) {
    // A kesto echo server: one listen port, awake handlers, wait on all.
    Peer server = kesto_peer("echo.k",
                             "KESTO []\n"
                             "server: open/lines tcp://:0\n"
                             "print server/port-id\n"
                             "served: 0\n"
                             "server/awake: func [port /local client] [\n"
                             "    client: first port\n"
                             "    client/awake: func [c /local line] [\n"
                             "        either line: pick c 1 [insert c join \"kesto: \" line] [\n"
                             "            close c remove find system/ports/wait-list c served: served + 1]\n"
                             "        false]\n"
                             "    append system/ports/wait-list client false]\n"
                             "until [wait [server 1] served >= 2]\n"
                             "print \"done\"\n");
    const std::string port = server.line();
    ASSERT_FALSE(port.empty());
    // printf ends socat's input at once; -t 5 gives the echo up to five seconds to arrive before
    // socat leaves.
    const RunResult socat = shell("printf 'from socat\\n' | socat -t 5 - TCP:127.0.0.1:" + port);
    // Socat shows the raw bytes, so the CR LF that the server's line mode writes is visible here.
    // The kesto client below reads in line mode too and gets its lines without it.
    EXPECT_EQ(socat.out, "kesto: from socat\r\n");
    // A second kesto process as the client.
    const RunResult client = kesto(
        "p: open/lines join tcp://127.0.0.1: system/script/args\n"
        "insert p [\"one\" \"two\"]\n"
        "print first p print first p close p\n",
        port);
    EXPECT_EQ(client.out, "kesto: one\nkesto: two\n");
    // "done" is printed only after both clients have closed, and the status 0 that follows shows
    // the script ran to its end by itself.
    EXPECT_EQ(server.line(), "done");
    EXPECT_EQ(server.wait(), 0);
}

// First kesto sends and reads the reply on the same port, then it only listens and learns the
// sender from the datagram it received.
TEST_F(NetPeers, UdpBothWays) {
    Peer echo = python("udp.py", k_udp_server);
    const std::string port = echo.line();
    ASSERT_FALSE(port.empty());
    const RunResult r = kesto(
        "u: open join udp://127.0.0.1: system/script/args\n"
        "insert u \"hello\"\n"
        "print copy u\n"
        "print [u/remote-port = to-integer system/script/args integer? u/local-port]\n"
        "close u\n",
        port);
    EXPECT_EQ(r.out, "udp: hello\ntrue true\n");

    // A kesto udp "listen" port receives what socat sends it.
    Peer listener = kesto_peer("udp_listen.k",
                               "KESTO []\n"
                               "u: open udp://:0\n"
                               "print u/port-id\n"
                               "u/timeout: 20\n"
                               "print copy u\n"
                               "print u/remote-ip\n");
    // The port is bound before its number is printed, so a datagram sent from here on waits in the
    // socket even if the script has not reached copy yet.
    const std::string uport = listener.line();
    ASSERT_FALSE(uport.empty());
    // -u makes socat one-way: it sends its input and exits without waiting for a reply. The text
    // has no newline; the script's print adds the one that line() needs.
    shell("printf 'to kesto' | socat -u - UDP:127.0.0.1:" + uport);
    EXPECT_EQ(listener.line(), "to kesto");
    EXPECT_EQ(listener.line(), "127.0.0.1");
}

// Each row runs in a new kesto process, so a broken connection cannot affect the next row. The
// "silent" handler sleeps 30 seconds in its own thread and does not hold up later rows. The limit
// of 10 seconds lies between the port's timeout of 1 and those 30, so it tells a real timeout from
// the server giving up. For "reset", a linger time of zero makes close send a RST instead of a
// normal end.
TEST_F(NetPeers, FaultTable) {
    Peer server = python("lines.py", k_line_server);
    const std::string port = server.line();
    ASSERT_FALSE(port.empty());
    const struct {
        const char* name;
        // A std::string because the refused row is built at run time with a number from
        // free_port(). That row needs the port to have no listener when the script connects.
        std::string script;
        const char* out;
    } cases[] = {
        {"peer closes mid-line",
         "p: open/lines join tcp://127.0.0.1: port\n"
         "insert p \"half\"\n"
         "print mold reduce [pick p 1 pick p 1]\n",
         "[\"partial\" none]\n"},
        {"peer never answers",
         "p: open/lines join tcp://127.0.0.1: port\n"
         "p/timeout: 1\n"
         "insert p \"silent\"\n"
         "t: now/precise report [pick p 1]\n"
         "print (difference now/precise t) < 0:00:10\n",
         "timeout\ntrue\n"},
        {"connection refused",
         "report [open join tcp://127.0.0.1: " + std::to_string(free_port()) + "]\n",
         "no-connect\n"},
        {"peer resets the connection",
         "p: open/binary join tcp://127.0.0.1: port\n"
         "insert p \"reset^/\"\n"
         "wait [p 5]\n"
         "report [read-io p make binary! 10 10]\n"
         "report [insert p \"more^/\" insert p \"more^/\"]\n",
         "read-error\nwrite-error\n"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after one fails, and the name says
    // which it was.
    for (const auto& c : cases) {
        const RunResult r = kesto(std::string(k_report) + "port: to-integer system/script/args\n" + c.script, port);
        EXPECT_EQ(r.out, c.out) << c.name;
    }
}

// The data is 256 bytes repeated 204800 times, 52428800 in all. The two changes overwrite bytes
// without altering the length and break the pattern, so blocks swapped there would change the MD5.
// The reader sleeps 2 ms after each of its first 299 reads of at most 16384 bytes, taking under 5
// MB in that time, so insert has to cope with a full socket.
TEST_F(NetPeers, FiftyMegabytesToASlowReader) {
    Peer reader = python("slow.py", k_slow_reader);
    const std::string port = reader.line();
    ASSERT_FALSE(port.empty());
    const RunResult r = kesto(
        "chunk: make binary! 256  repeat i 256 [append chunk to-char i - 1]\n"
        "data: head insert/dup make binary! 52428800 chunk 204800\n"
        "change at data 1000 #{DEADBEEF}  change at data 40000000 #{CAFE}\n"
        "p: open/binary join tcp://127.0.0.1: system/script/args\n"
        "insert p data\n"
        "close p\n"
        "print [length? data enbase/base checksum/method data 'md5 16]\n",
        port);
    // The reader prints only once it sees the end of the stream, which close p brings about, hence
    // the longer limit.
    const std::string got = reader.line(60000);
    EXPECT_EQ(r.out, got + "\n");
    // Eight digits and the space make nine characters. This pins the length itself, where the line
    // above only shows that both sides agree.
    EXPECT_EQ(got.substr(0, 9), "52428800 ");
}

// A backlog of 512 leaves room for all 500 connections to queue before the script accepts them.
// The script counts its open descriptors after opening the listen port and again at the end; equal
// counts show that no client's descriptor was left open.
TEST_F(NetPeers, FiveHundredClientsAtOnce) {
    Peer server = kesto_peer("crowd.k",
                             "KESTO []\n"
                             "fds: does [length? read %/proc/self/fd/]\n"
                             "server: open/lines [scheme: 'tcp port-id: 0 backlog: 512]\n"
                             "before: fds\n"
                             "print server/port-id\n"
                             "served: 0\n"
                             "server/awake: func [port /local client] [\n"
                             "    client: first port\n"
                             "    client/awake: func [c /local line] [\n"
                             "        either line: pick c 1 [insert c line] [\n"
                             "            close c remove find system/ports/wait-list c served: served + 1]\n"
                             "        false]\n"
                             "    append system/ports/wait-list client false]\n"
                             "until [wait [server 1] served >= 500]\n"
                             "print [served before = fds]\n");
    const std::string port = server.line();
    ASSERT_FALSE(port.empty());
    Peer crowd = python("crowd.py", k_crowd, port);
    // Counts the clients whose echo matched their own number, so lines mixed up between
    // connections lower it. The crowd stops by itself after 30 seconds without an event, well
    // within this limit.
    EXPECT_EQ(crowd.line(120000), "served 500");
    EXPECT_EQ(server.line(120000), "500 true");
}

TEST_F(NetPeers, NameLookups) {
    const RunResult r = kesto(std::string(k_report) +
                              "print read dns://localhost\n"
                              "print read dns://127.0.0.1\n"
                              "t: now/precise\n"
                              "print mold read dns://no-such-name.invalid\n"
                              "print (difference now/precise t) < 0:00:30\n"
                              "d: open dns:///async\n"
                              "insert d 127.0.0.1\n"
                              "wait [d 10]\n"
                              "print copy d\n"
                              "close d\n");
    EXPECT_EQ(r.out, "127.0.0.1\nlocalhost\nnone\ntrue\nlocalhost\n");
}

// The id is security and not the no-connect of a refused connection, so the policy acts before any
// connecting is done. Opening the async dns port is outside report because it is allowed; the
// insert that starts the lookup is what gets refused.
TEST_F(NetPeers, SecurityPolicyGuardsNetworkAccess) {
    const RunResult r = kesto(std::string(k_report) +
                              "secure [net throw]\n"
                              "report [open tcp://127.0.0.1:9]\n"
                              "report [open tcp://:0]\n"
                              "report [read dns://localhost]\n"
                              "d: open dns:///async report [insert d \"localhost\"]\n");
    EXPECT_EQ(r.out, "security\nsecurity\nsecurity\nsecurity\n");
    // Asking without anybody to ask, and quit, both end the program.
    for (const char* level : {"ask", "quit"}) {
        const RunResult q = kesto(std::string("secure [net ") + level + "]\nopen tcp://127.0.0.1:9\nprint \"not here\"\n");
        EXPECT_NE(q.out.find("KESTO - Security Violation"), std::string::npos) << level << ": " << q.out;
        // A failed open would also stop the script before this print, so the message checked above
        // is needed to show that the policy ended it.
        EXPECT_EQ(q.out.find("not here"), std::string::npos) << level;
    }
}

// Creating a namespace needs rights that many accounts and containers lack, so a trial run with
// true decides between running and skipping.
TEST_F(NetPeers, ConnectedFollowsTheInterfaces) {
    // A fresh network namespace has only its loopback interface, and that
    // one is down.
    if (std::system("unshare -n true >/dev/null 2>&1") != 0) GTEST_SKIP() << "cannot create a network namespace";
    const RunResult inside = kesto("print connected?\n", "", "unshare -n");
    EXPECT_EQ(inside.out, "false\n");
}

}  // namespace
