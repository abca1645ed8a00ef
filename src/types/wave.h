#pragma once
// RIFF WAVE data, as load reads it into a sound object.

#include <cstddef>
#include <cstdint>
#include <string>

#include "values/value.h"

struct WaveSound {
    uint32_t rate;
    uint32_t channels;
    uint32_t bits;
    // Whole frames of samples in the sound object's form: 8-bit unsigned,
    // 16-bit offset binary with the high byte first.
    std::string samples;
};

// True when [data] starts as WAVE data does ("RIFF", and "WAVE" at byte 8).
bool is_wave(const uint8_t* data, size_t size);

// Reads the format and the samples of [size] bytes at [data]; raises
// bad-image (516) when they are not a sound it can use. Never reads
// outside the data, whatever sizes its chunks claim.
void decode_wave(const uint8_t* data, size_t size, WaveSound* out);

// A new sound object made from system/standard/sound into [out]. Raises
// bad-image as decode_wave does, and feature-na when there is no sound
// object to make one from. May collect.
void read_wave(const uint8_t* data, size_t size, ValueCell* out);

// Field slots of a sound object (0 is self).
enum SoundSlot : uint32_t { SoundType = 1, SoundRate, SoundChannels, SoundBits, SoundVolume, SoundData };
