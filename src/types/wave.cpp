/*
 * Recognizes RIFF WAVE data in memory, unpacks its samples and builds a sound object from them.
 * Fields are read through a small reader whose range test has to come before each plain read.
 * Decoding fills an ordinary struct first, so unusable data raises before an object is cloned, and
 * the clone then receives the values.
 */
#include "types/wave.h"

#include <climits>
#include <cstring>

#include "eval/error.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"
#include "values/system.h"

namespace {

// Bounds-checked little-endian reads: [at] + [n] must lie within [size].
struct Reader {
    const uint8_t* data;
    uint64_t size;
    // Subtracts instead of adding, so a huge n cannot wrap the sum. With size 44 and at 40, n may
    // be at most 4.
    bool has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
    // Neither u16 nor u32 checks bounds; the caller must have covered the bytes with has.
    uint32_t u16(uint64_t at) const { return data[at] | data[at + 1] << 8; }
    uint32_t u32(uint64_t at) const {
        // The top byte is widened to unsigned first, since shifting it as an int could reach the
        // sign bit.
        return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    }
    bool tag(uint64_t at, const char* four) const { return has(at, 4) && std::memcmp(data + at, four, 4) == 0; }
};

[[noreturn]] void bad() { raise(ErrorCode::BadImage); }

}  // namespace

bool is_wave(const uint8_t* data, size_t size) {
    const Reader r{data, size};
    return r.tag(0, "RIFF") && r.tag(8, "WAVE");
}

void decode_wave(const uint8_t* data, size_t size, WaveSound* out) {
    const Reader r{data, size};
    if (!is_wave(data, size) || !r.tag(12, "fmt ") || !r.has(16, 4)) bad();
    const uint64_t fmt_size = r.u32(16);
    // The format fields lie inside the fmt chunk, and the chunk inside the data.
    if (fmt_size < 16 || !r.has(20, fmt_size)) bad();
    // The last field read, bits, ends at byte 36, which is 20 + 16. That is why a fmt chunk under
    // 16 bytes is refused.
    const uint32_t channels = r.u16(22);
    const uint32_t rate = r.u32(24);
    const uint32_t bits = r.u16(34);
    const uint64_t next = 20 + fmt_size;  // 64 bits: no claimed size can wrap it
    // The data chunk must follow the fmt chunk directly; no other chunk is skipped over.
    if (!r.tag(next, "data") || !r.has(next + 4, 4)) bad();
    const uint64_t data_size = r.u32(next + 4);
    // The rate has to fit the signed 32-bit integer that read_wave stores it in.
    if (channels == 0 || rate == 0 || rate > INT32_MAX || (bits != 8 && bits != 16) || data_size == 0 || !r.has(next + 8, data_size))
        bad();
    // Only whole frames: a half frame at the end would split a sample.
    const uint64_t frame = uint64_t{channels} * (bits / 8);
    // Rounds down to whole frames: 16-bit stereo has 4-byte frames, so 10 bytes of data leave 8.
    const uint64_t usable = data_size / frame * frame;
    if (usable == 0) bad();
    const uint8_t* samples = data + next + 8;
    out->rate = rate;
    out->channels = channels;
    out->bits = bits;
    out->samples.assign(reinterpret_cast<const char*>(samples), usable);
    if (bits == 16) {
        // Little-endian signed to high byte first, offset by 32768.
        for (uint64_t i = 0; i < usable; i += 2) {
            // Reads from the source bytes, not the copy being overwritten. For 16 bits usable is
            // even, so i + 1 stays inside.
            const uint8_t low = samples[i];
            const uint8_t high = samples[i + 1];
            // Silence, bytes 00 00, becomes 80 00, and the lowest sample, 00 80, becomes 00 00.
            out->samples[i] = static_cast<char>(static_cast<uint8_t>(high + 128));
            out->samples[i + 1] = static_cast<char>(low);
        }
    }
}

void read_wave(const uint8_t* data, size_t size, ValueCell* out) {
    WaveSound sound;
    decode_wave(data, size, &sound);
    const ValueCell* proto = system_field(SysStandard, "sound");
    // The data slot is the highest one written, so a tail beyond it covers the others too.
    if (!proto || proto->type != TypeObject || context_values(cell_context(proto))->tail <= SoundData) {
        ValueCell name;
        set_unbound_word(&name, TypeWord, intern("sound"));
        raise1(ErrorCode::FeatureNa, &name);
    }
    Context* object = clone_context(cell_context(proto), false);
    ValueCell result;
    set_object(&result, object);
    // Keeps the new object alive while the binary is made, which may collect.
    ValueSave keep(&result);
    Series* values = context_values(object);
    set_integer(block_at(values, SoundRate), static_cast<int32_t>(sound.rate));
    set_integer(block_at(values, SoundChannels), static_cast<int32_t>(sound.channels));
    set_integer(block_at(values, SoundBits), static_cast<int32_t>(sound.bits));
    set_decimal(block_at(values, SoundVolume), 0.5);
    ValueCell binary;
    // The values are fetched again below, after this allocation, instead of reusing the earlier
    // pointer.
    set_series(&binary, TypeBinary, make_string(sound.samples.data(), sound.samples.size()), 0);
    *block_at(context_values(object), SoundData) = binary;
    *out = result;
}
