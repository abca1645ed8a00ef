// Sound through the real binary and SDL's disk audio driver, which writes
// what would go to the speakers into a file: the samples of a generated
// WAVE file with the volume applied, a sound converted to the format the
// device was opened with, completion seen by wait, and the refusals.

#include <gtest/gtest.h>

#include "../support/child_process.h"
#include "../support/fresh_home.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using child_process::Child;
using namespace fresh_home;

std::string le16(uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

std::string wave(uint32_t channels, uint32_t rate, uint32_t bits, const std::string& samples) {
    const std::string fmt = le16(1) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                            le16(channels * bits / 8) + le16(bits);
    const std::string body = "WAVEfmt " + le32(16) + fmt + "data" + le32(samples.size()) + samples;
    return "RIFF" + le32(body.size()) + body;
}

std::string s16(const std::vector<int16_t>& values) {
    std::string out;
    for (int16_t v : values) out += le16(static_cast<uint16_t>(v));
    return out;
}

class Sound : public FreshHome {
protected:
    Sound() : FreshHome("kesto_sound_") {}
    std::unique_ptr<Child> kesto(const std::string& code, const std::string& driver = "disk") {
        return std::make_unique<Child>(
            std::vector<std::string>{KESTO_BINARY, "-qw", "--do", "change-dir " + std::string("%") + home.string() +
                                                                      "/ " + code},
            // SDL keeps allocations until exit that the leak checker would
            // report as ours.
            std::vector<std::string>{"SDL_AUDIODRIVER=" + driver, "SDL_DISKAUDIOFILE=" + (home / "out.raw").string(),
                                     "SDL_DISKAUDIODELAY=5", "ASAN_OPTIONS=detect_leaks=0"});
    }
    // The next line that is not the disk driver's own warning.
    static std::string line(Child& k) {
        for (;;) {
            std::string l = k.line();
            if (l.find("CRITICAL") == std::string::npos) return l;
        }
    }
    std::string played() { return slurp(home / "out.raw"); }
};

TEST_F(Sound, PlaysAWaveFileAtItsVolume) {
    // A ramp that silence cannot be mistaken for.
    const std::vector<int16_t> ramp = {-32768, 32767, 1000, -1000, 12345, -12345, 7, -7};
    write_file(home / "ramp.wav", wave(1, 8000, 16, s16(ramp)));
    auto k = kesto(
        "s: load %ramp.wav p: open sound:// print insert p s "
        "print same? p wait [p 10] "  // the queue empties
        "s/volume: 0 print insert p s wait [p 10] "  // an integer volume is full volume
        "print decimal? s/volume close p");
    EXPECT_EQ(line(*k), "8");  // frames
    EXPECT_EQ(line(*k), "true");
    EXPECT_EQ(line(*k), "8");
    EXPECT_EQ(line(*k), "true");
    EXPECT_EQ(k->wait(), 0);
    std::vector<int16_t> half;
    const int64_t scale = static_cast<int64_t>(0.5 * 65535);
    for (int16_t v : ramp) half.push_back(static_cast<int16_t>(v * scale / 65535));
    const std::string out = played();
    EXPECT_NE(out.find(s16(half)), std::string::npos);
    EXPECT_NE(out.find(s16(ramp)), std::string::npos);
}

TEST_F(Sound, ConvertsToTheOpenDevicesFormat) {
    // 44100 Hz stereo 16-bit opens the device; a 22050 Hz mono 8-bit sound
    // played after it is converted, object and all.
    auto k = kesto(
        "first-sound: make sound [rate: 44100 channels: 2 bits: 16 volume: 1.0 data: #{80008000}] "
        "second: make sound [rate: 22050 channels: 1 bits: 8 volume: 1.0 data: #{10F0}] "
        "p: open sound:// insert p first-sound "
        "print insert p second print [second/rate second/channels second/bits] print enbase/base second/data 16 "
        "wait [p 10] close p");
    EXPECT_EQ(line(*k), "3");  // 2 frames become 3 at twice the rate
    EXPECT_EQ(line(*k), "44100 2 16");
    // Channels, then size, then rate: a frame of means goes between.
    EXPECT_EQ(line(*k), "1000100080008000F000F000");
    EXPECT_EQ(k->wait(), 0);
    // As the device took it: little-endian and signed.
    EXPECT_NE(played().find(s16({-28672, -28672, 0, 0, 28672, 28672})), std::string::npos);
}

TEST_F(Sound, Refusals) {
    auto k = kesto(
        "p: open sound:// insert p make sound [rate: 44100 channels: 2 data: #{80008000}] "
        "odd-rate: make sound [rate: 30000 channels: 2 data: #{80008000}] "
        "print get in disarm try [insert p odd-rate] 'id "
        "clear p "  // closes the device: the next sound opens it in its own format
        "print insert p odd-rate print odd-rate/rate "
        "print get in disarm try [open sound://] 'id "
        "foreach bad [[data: #{}] [data: none] [bits: 12 data: #{00}] [channels: 3 data: #{00}] "
        "[volume: 1.5 data: #{00}] [rate: 0 data: #{00}]] ["
        "  prin [get in disarm try [insert p make sound bad] 'id {}]] "
        "print get in disarm try [insert p make object! [type: 'noise]] 'id close p "
        "p: open sound:// close p print {reopened}");
    EXPECT_EQ(line(*k), "invalid-arg");  // 44100 cannot be reached from 30000
    EXPECT_EQ(line(*k), "1");
    EXPECT_EQ(line(*k), "30000");
    EXPECT_EQ(line(*k), "cannot-open");  // one sound port at a time
    EXPECT_EQ(line(*k), "invalid-arg invalid-arg invalid-arg invalid-arg invalid-arg invalid-arg invalid-arg");
    EXPECT_EQ(line(*k), "reopened");
    EXPECT_EQ(k->wait(), 0);
}

TEST_F(Sound, NoDeviceCannotOpen) {
    auto k = kesto("p: open sound:// print get in disarm try [insert p make sound [data: #{0000}]] 'id close p",
                   "no-such-driver");
    EXPECT_EQ(line(*k), "cannot-open");
    EXPECT_EQ(k->wait(), 0);
}

}  // namespace
