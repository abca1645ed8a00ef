// Serial lines through the real binary against a pseudo-terminal pair made
// by socat and linked at /dev/tty... names, as a USB adapter would appear:
// line set-up seen from the device, bytes both ways, the no-wait and
// timeout paths, the slot table, and names that must not reach a path.

#include <gtest/gtest.h>

#include "../support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using child_process::Child;

// Two linked pseudo-terminals: kesto opens [ours], the test plays the
// device at the far end through [theirs].
class SerialLine : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string tag = "KT" + std::to_string(getpid());
        ours_word = "tty" + tag + "a";
        ours = "/dev/" + ours_word;
        theirs = "/dev/tty" + tag + "b";
        m_socat = std::make_unique<Child>(std::vector<std::string>{
            "socat", "pty,link=" + ours + ",raw,echo=0", "pty,link=" + theirs + ",raw,echo=0"});
        for (int i = 0; i < 100 && !(fs::exists(ours) && fs::exists(theirs)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!fs::exists(ours) || !fs::exists(theirs)) GTEST_SKIP() << "socat cannot link ptys under /dev";
        m_far = open(theirs.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(m_far, 0);
    }
    void TearDown() override {
        if (m_far >= 0) close(m_far);
        m_socat.reset();
        fs::remove(ours);
        fs::remove(theirs);
    }
    // kesto running [code] with system/ports/serial naming our line first.
    std::unique_ptr<Child> kesto(const std::string& code) {
        return std::make_unique<Child>(std::vector<std::string>{
            KESTO_BINARY, "-qw", "--do", "system/ports/serial: [" + ours_word + " com1] " + code});
    }
    void send(const std::string& bytes) { ASSERT_EQ(write(m_far, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
    std::string receive(size_t count) {
        std::string got;
        while (got.size() < count) {
            pollfd p{m_far, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            char chunk[256];
            const ssize_t n = read(m_far, chunk, sizeof chunk);
            if (n <= 0) break;
            got.append(chunk, static_cast<size_t>(n));
        }
        return got;
    }

    std::string ours_word, ours, theirs;
    int m_far = -1;

private:
    std::unique_ptr<Child> m_socat;
};

TEST_F(SerialLine, SetsTheLineAndCarriesBytesBothWays) {
    auto k = kesto(
        "p: open/binary serial://port1/19200/7/even/2 "
        "print [p/port-id p/speed p/data-bits p/parity p/stop-bits] "
        "print length? copy p "  // waits for the far end
        "insert p #{00FF0D0A41} print {sent} "
        "p/rts-cts: false p/speed: 115200 p/data-bits: 8 p/parity: 'none p/stop-bits: 1 update p print {updated} "
        "print mold to-string copy p close p");
    EXPECT_EQ(k->line(), "0 19200 7 even 2");
    {
        // Root may open a line held exclusively: look at its settings.
        const int fd = open(ours.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios t;
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        // A pseudo-terminal keeps 8 bits without parity whatever it is
        // told; speed, stop bits and handshake it does keep.
        EXPECT_EQ(cfgetospeed(&t), B19200);
        EXPECT_TRUE(t.c_cflag & CSTOPB);
        EXPECT_TRUE(t.c_cflag & CRTSCTS);  // rts-cts is on by default
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
        close(fd);
    }
    send("hello");
    EXPECT_EQ(k->line(), "5");
    EXPECT_EQ(k->line(), "sent");
    EXPECT_EQ(receive(5), std::string("\0\xFF\r\n" "A", 5));  // raw bytes, nothing translated
    EXPECT_EQ(k->line(), "updated");
    {
        const int fd = open(ours.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t;
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), B115200);
        EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
        close(fd);
    }
    send("x\ny");
    EXPECT_EQ(k->line(), "\"x^/y\"");
    EXPECT_EQ(k->wait(), 0);
}

TEST_F(SerialLine, NoWaitAndTimeout) {
    auto k = kesto(
        "p: open/no-wait serial://port1 print mold copy p "  // nothing received
        "p2: open serial://port1 p2/timeout: 1 t: now/precise "
        "print get in disarm try [copy p2] 'id "
        "d: difference now/precise t print all [d >= 0:00:00.9 d < 0:00:05] "
        "close p close p2");
    EXPECT_EQ(k->line(), "\"\"");
    EXPECT_EQ(k->line(), "serial-timeout");
    EXPECT_EQ(k->line(), "true");
    EXPECT_EQ(k->wait(), 0);
}

TEST_F(SerialLine, WaitWakesOnData) {
    auto k = kesto("p: open serial://port1 print {waiting} print same? p wait [p 10] print copy p close p");
    EXPECT_EQ(k->line(), "waiting");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    send("abc");
    EXPECT_EQ(k->line(), "true");
    EXPECT_EQ(k->line(), "abc");
    EXPECT_EQ(k->wait(), 0);
}

TEST_F(SerialLine, SpecsSlotsAndNames) {
    auto k = kesto(
        "foreach spec [serial://port1/9600/8/none/1 serial://8/even/port2/19200 serial://port1/5 "
        "serial://port1/space serial://port1/ODD] ["
        "  p: attempt [make port! spec] "
        "  print either p [form reduce [p/device p/speed p/data-bits p/parity p/stop-bits]] ['invalid]] "
        "print get in disarm try [open serial://port3] 'id "
        // A failed set-up gives the slot back: four good opens follow it.
        "print get in disarm try [open serial://port1/12345] 'id "
        "ports: copy [] "
        "loop 5 [if error? e: try [append ports open serial://port1] [print get in disarm e 'id]] "
        "print length? ports foreach p ports [close p] "
        "system/ports/serial: reduce ['ttyS999 'com0 to-word {tty/../../etc/passwd} 'ttyX.Y] "
        "foreach n [1 2 3 4] [print get in disarm try [open join serial://port n] 'id]");
    EXPECT_EQ(k->line(), "port1 9600 8 none 1");
    EXPECT_EQ(k->line(), "port2 19200 8 even 1");
    EXPECT_EQ(k->line(), "invalid");
    EXPECT_EQ(k->line(), "invalid");
    EXPECT_EQ(k->line(), "port1 9600 8 ODD 1");  // the word as given; opening validates its spelling
    EXPECT_EQ(k->line(), "invalid-spec");  // two names only
    EXPECT_EQ(k->line(), "cannot-open");  // no such speed
    if (geteuid() == 0) {
        // Root opens a line held exclusively, so the fifth open meets the
        // slot table rather than the lock.
        EXPECT_EQ(k->line(), "cannot-open");
        EXPECT_EQ(k->line(), "4");
    } else {
        EXPECT_EQ(k->line(), "cannot-open");
        EXPECT_EQ(k->line(), "cannot-open");
        EXPECT_EQ(k->line(), "cannot-open");
        EXPECT_EQ(k->line(), "cannot-open");
        EXPECT_EQ(k->line(), "1");
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k->line(), "cannot-open") << i;
    EXPECT_EQ(k->wait(), 0);
}

TEST_F(SerialLine, SandboxDecidesOnTheDevicePath) {
    auto k = kesto("secure [file [allow read throw write]] print get in disarm try [open serial://port1] 'id");
    EXPECT_EQ(k->line(), "security");
    EXPECT_EQ(k->wait(), 0);
}

}  // namespace
