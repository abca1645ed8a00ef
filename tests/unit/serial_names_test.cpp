// The device a serial port-id word stands for: only two shapes of name
// reach /dev, and nothing else can name a path.

#include <gtest/gtest.h>

#include "ports/port.h"

TEST(SerialDevicePath, OnlyTwoShapesOfName) {
    const struct {
        const char* word;
        const char* path;
    } cases[] = {
        {"com1", "/dev/ttyS0"},     {"COM2", "/dev/ttyS1"},       {"com10", "/dev/ttyS9"},
        {"ttyUSB0", "/dev/ttyUSB0"}, {"ttyACM1", "/dev/ttyACM1"}, {"com0", ""},
        {"com", ""},                {"com1x", ""},                {"com-1", ""},
        {"tty", ""},                {"tty/../sda", ""},           {"ttyS0/..", ""},
        {"tty..", ""},              {"sda", ""},                  {"/dev/ttyS0", ""},
        {"com99999999999999999999", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(serial_device_path(c.word), c.path) << c.word;
}
