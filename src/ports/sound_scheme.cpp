// The sound scheme: one output device for the whole program, sounds
// converted to the open device's format, played one after another, with
// the volume applied to the samples themselves.

#include <string>

#include "base/fatal.h"
#include "eval/error.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "platform/audio.h"
#include "platform/wait_loop.h"
#include "ports/port.h"
#include "ports/port_internal.h"
#include "types/wave.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// Separate from the state of the audio device: opening the port sets this flag, while the device
// itself is opened by the first sound played.
bool g_in_use = false;  // a sound port is open

// Bits are per sample, not per frame. The comparison covers all three numbers, so a difference in
// any one makes play convert the sound.
struct Format {
    int rate, channels, bits;
    bool operator==(const Format&) const = default;
};
// Meaningful only while the audio device is open; play sets it each time it opens the device.
Format g_device_format{0, 0, 0};

[[noreturn]] void cannot_open(const ValueCell* port) { raise1(ErrorCode::CannotOpen, port_field(port, PortScheme)); }

// --- conversion, in the sound object's sample form -----------------------------------

// Sample [k] of a frame buffer as an unsigned value (16-bit: high byte first).
uint32_t sample_at(const std::string& d, int bits, size_t k) {
    if (bits == 8) return static_cast<uint8_t>(d[k]);
    return static_cast<uint32_t>(static_cast<uint8_t>(d[2 * k]) << 8 | static_cast<uint8_t>(d[2 * k + 1]));
}

// The inverse of sample_at: appends in the same byte order, so the conversion stages can be
// chained.
void put_sample(std::string* d, int bits, uint32_t v) {
    if (bits == 8) *d += static_cast<char>(v);
    else {
        *d += static_cast<char>(v >> 8);
        *d += static_cast<char>(v & 0xFF);
    }
}

// Handles stereo to mono by the mean of each pair (100 and 200 give 150); any other pair of counts
// writes each sample twice. It may therefore be called only when the counts differ, as convert
// does.
std::string to_channels(const std::string& d, int bits, int from, int to) {
    std::string out;
    const size_t samples = d.size() / (bits / 8);
    if (from == 2 && to == 1) {
        for (size_t k = 0; k + 1 < samples; k += 2) put_sample(&out, bits, (sample_at(d, bits, k) + sample_at(d, bits, k + 1)) / 2);
    } else {
        for (size_t k = 0; k < samples; ++k) {
            put_sample(&out, bits, sample_at(d, bits, k));
            put_sample(&out, bits, sample_at(d, bits, k));
        }
    }
    return out;
}

// Goes from 16 bits to 8 or the other way, by [from] alone. The silence level survives both ways:
// 0x80 becomes 0x8000 and back.
std::string to_bits(const std::string& d, int from) {
    std::string out;
    if (from == 16) {
        for (size_t i = 0; i + 1 < d.size(); i += 2) out += d[i];  // the high byte
    } else {
        for (char c : d) {
            out += c;
            out += '\0';
        }
    }
    return out;
}

// Every two frames become one of their per-channel means; an odd last
// frame is dropped.
std::string halve(const std::string& d, int bits, int channels) {
    std::string out;
    const size_t frames = d.size() / (bits / 8) / channels;
    // Stereo frames (10, 20) and (30, 40) become the one frame (20, 30), each channel averaged on
    // its own.
    for (size_t f = 0; f + 1 < frames; f += 2)
        for (int c = 0; c < channels; ++c)
            put_sample(&out, bits,
                       (sample_at(d, bits, f * channels + c) + sample_at(d, bits, (f + 1) * channels + c)) / 2);
    return out;
}

// A frame of means goes between every two frames: n frames become 2n - 1.
std::string twice(const std::string& d, int bits, int channels) {
    std::string out;
    const size_t frames = d.size() / (bits / 8) / channels;
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) put_sample(&out, bits, sample_at(d, bits, f * channels + c));
        // The last frame has no successor to average with. Mono 10, 30 becomes 10, 20, 30.
        if (f + 1 == frames) break;
        for (int c = 0; c < channels; ++c)
            put_sample(&out, bits,
                       (sample_at(d, bits, f * channels + c) + sample_at(d, bits, (f + 1) * channels + c)) / 2);
    }
    return out;
}

// Takes the whole series from its head, whatever the value's position, as a copy, so store can
// replace the field while the bytes are being worked on.
std::string data_bytes(Context* sound) {
    const ValueCell* d = block_at(context_values(sound), SoundData);
    Series* s = cell_series(d);
    return std::string(reinterpret_cast<const char*>(s->data), s->tail);
}

// Puts a new binary into the field rather than writing into the old series.
void store(Context* sound, uint32_t slot, const std::string& bytes) {
    ValueCell binary;
    set_series(&binary, TypeBinary, make_string(bytes.data(), bytes.size()), 0);
    *block_at(context_values(sound), slot) = binary;
}

void set_int_field(Context* sound, uint32_t slot, int v) { set_integer(block_at(context_values(sound), slot), v); }

// Converts the sound object in place, stage by stage, to [target].
void convert(Context* sound, Format from, Format target) {
    if (from.channels != target.channels) {
        store(sound, SoundData, to_channels(data_bytes(sound), from.bits, from.channels, target.channels));
        set_int_field(sound, SoundChannels, target.channels);
    }
    if (from.bits != target.bits) {
        store(sound, SoundData, to_bits(data_bytes(sound), from.bits));
        set_int_field(sound, SoundBits, target.bits);
    }
    int rate = from.rate;
    // Rates change only by factors of two. From 44100 to 11025 this runs twice, from 22050 to
    // 44100 the next loop runs once.
    while (target.rate <= rate / 2) {
        store(sound, SoundData, halve(data_bytes(sound), target.bits, target.channels));
        rate /= 2;
        set_int_field(sound, SoundRate, rate);
    }
    // The first test keeps rate * 2 from overflowing.
    while (rate <= INT32_MAX / 2 && target.rate >= rate * 2) {
        store(sound, SoundData, twice(data_bytes(sound), target.bits, target.channels));
        rate *= 2;
        set_int_field(sound, SoundRate, rate);
    }
    // A rate that doubling or halving cannot reach is refused: from 44100 to 48000 neither loop
    // runs.
    if (rate != target.rate) raise1(ErrorCode::InvalidArg, block_at(context_values(sound), SoundRate));
}

// The device's form of the samples, the volume applied: 16-bit samples
// little-endian and signed.
std::string device_samples(const std::string& d, int bits, double volume) {
    const int64_t scale = static_cast<int64_t>(volume * 65535);
    std::string out(d.size(), '\0');
    if (bits == 8) {
        for (size_t i = 0; i < d.size(); ++i) {
            const int64_t v = static_cast<int64_t>(static_cast<uint8_t>(d[i])) - 128;
            out[i] = static_cast<char>(static_cast<uint8_t>(128 + v * scale / 65535));
        }
    } else {
        for (size_t i = 0; i + 1 < d.size(); i += 2) {
            // Subtracting the midpoint makes the sample signed: 0xFFFF becomes 32767, which goes
            // out at full volume as the bytes 0xFF 0x7F.
            const int64_t v = static_cast<int64_t>(sample_at(d, 16, i / 2)) - 32768;
            const uint16_t s = static_cast<uint16_t>(static_cast<int16_t>(v * scale / 65535));
            out[i] = static_cast<char>(s & 0xFF);
            out[i + 1] = static_cast<char>(s >> 8);
        }
    }
    return out;
}

// Runs the wait loop until the queue is empty, so other events are still served; a user break
// halts the program.
void wait_until_played() {
    while (plat_audio_pending() > 0) {
        if (plat_wait_once(-1) == WaitOutcome::Interrupted) halt_program();
    }
}

// Checks type and range in one step; [out] is written only on success.
bool field_int(Context* sound, uint32_t slot, int lo, int hi, int* out) {
    const ValueCell* v = block_at(context_values(sound), slot);
    if (v->type != TypeInteger || cell_int(v) < lo || cell_int(v) > hi) return false;
    *out = cell_int(v);
    return true;
}

// Checks the sound object, brings it to the device's format, lets earlier sound finish and queues
// the samples. The result is the number of frames queued.
ValueCell* play(const ValueCell* port, const ValueCell* value_in) {
    const ValueCell value = *value_in;
    ValueSave keep(&value);
    if (value.type != TypeObject) raise1(ErrorCode::InvalidArg, &value);
    Context* sound = cell_context(&value);
    Series* fields = context_values(sound);
    // The length is tested first, so that the fields read afterwards exist.
    if (fields->tail <= SoundData || !is_word_kind(block_at(fields, SoundType)->type) ||
        canonical(block_at(fields, SoundType)->d1) != canonical(intern("sound")))
        raise1(ErrorCode::InvalidArg, &value);
    if (block_at(fields, SoundVolume)->type == TypeInteger) set_decimal(block_at(fields, SoundVolume), 1.0);
    Format own;
    const ValueCell* volume = block_at(fields, SoundVolume);
    const ValueCell* data = block_at(fields, SoundData);
    // The bit range still lets 9 to 15 through, hence the extra test for 8 or 16. The volume test
    // is written as a negated range so that a NaN is refused too. Empty data is refused as well.
    if (!field_int(sound, SoundRate, 1, INT32_MAX, &own.rate) || !field_int(sound, SoundChannels, 1, 2, &own.channels) ||
        !field_int(sound, SoundBits, 8, 16, &own.bits) || (own.bits != 8 && own.bits != 16) ||
        volume->type != TypeDecimal || !(cell_decimal(volume) >= 0.0 && cell_decimal(volume) <= 1.0) ||
        data->type != TypeBinary || cell_series(data)->tail == 0)
        raise1(ErrorCode::InvalidArg, &value);

    // The device keeps its format while open; otherwise the sound's own
    // format opens it (SDL takes every standard one).
    const Format target = plat_audio_is_open() ? g_device_format : own;
    // Works on the caller's object: after playing, its data, rate, channels and bits are those of
    // the device.
    if (!(target == own)) convert(sound, own, target);

    // A sound still playing is heard to its end and the device is then reopened in the same
    // format, since [target] was taken before the close. An open device with nothing pending is
    // used as it is.
    if (plat_audio_is_open() && plat_audio_pending() > 0) {
        wait_until_played();
        plat_audio_close();
    }
    if (!plat_audio_is_open()) {
        if (!plat_audio_open(target.rate, target.channels, target.bits)) cannot_open(port);
        g_device_format = target;
    }
    // Read after the conversion. The volume is applied to a copy, so the object's samples keep
    // their level and can be played again.
    const std::string bytes = data_bytes(sound);
    const double v = cell_decimal(block_at(context_values(sound), SoundVolume));
    if (!plat_audio_queue(device_samples(bytes, target.bits, v))) cannot_open(port);
    ValueCell frames;
    // Bytes to frames: 8000 bytes of 16-bit stereo are 2000 frames.
    set_integer(&frames, static_cast<int32_t>(bytes.size() / target.channels / (target.bits / 8)));
    return return_value(frames);
}

ValueCell* sound_scheme(Frame frame, unsigned action) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    switch (action) {
    case PortInit: return unset_cell();
    case PortOpen:
        // Only one sound port may be open at a time; a second open fails until the first is
        // closed.
        if (g_in_use) cannot_open(&port);
        g_in_use = true;
        set_state_flags(state, state_flags(state) | PfDirect | PfPassThru | PfClearToHandler);
        set_integer(state_field(state, StTail), 0);
        return unset_cell();
    case ActInsert: return play(&port, frame_arg(frame, 1));
    // Closes the device but leaves the port open and in use. The next sound opens the device
    // again, in its own format.
    case ActClear: plat_audio_close(); return unset_cell();
    case PortClose:
        plat_audio_close();
        g_in_use = false;
        return unset_cell();
    case PortAwake: return none_cell();
    default: cannot_use(TypePort, action);
    }
}

bool played_through(int) { return plat_audio_pending() == 0; }

// Returns 1 when nothing is left to play. Otherwise there is no descriptor to watch, so the
// request carries a function that tells when the queue has drained.
int sound_wait_function(WaitRequest* request, const ValueCell*) {
    request->type = WaitSoundDrained;
    if (plat_audio_pending() == 0) return 1;
    request->signalled = played_through;
    return 0;
}

}  // namespace

bool register_sound_scheme() {
    register_scheme("sound", sound_scheme, sound_wait_function);
    return true;
}
