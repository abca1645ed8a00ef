#pragma once
// The one waveform output device. Samples are little-endian PCM: 8-bit
// unsigned or 16-bit signed, frames of one or two channels. Each queued
// buffer plays after the one before; when one has played the wait loop is
// woken (plat_wait_post), so a wait on the device makes no wake-ups of
// its own.

#include <cstddef>
#include <cstdint>
#include <string>

// Opens the default output device with exactly this format; false when
// there is none or it refuses the format.
bool plat_audio_open(int rate, int channels, int bits);
bool plat_audio_is_open();
// Stops what plays, drops what is queued and closes the device.
void plat_audio_close();
// Queues [samples] in the open device's format; false when it is not open.
bool plat_audio_queue(std::string samples);
// Buffers queued and not yet played through.
size_t plat_audio_pending();
