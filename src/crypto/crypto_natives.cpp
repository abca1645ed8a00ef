// `compress`, `decompress` and `checksum`.

#include <cstdint>

#include "crypto/checksum.h"
#include "crypto/libcrypto.h"
#include "crypto/compress.h"
#include "eval/error.h"
#include "natives/natives.h"
#include "values/symbols.h"
#include "values/well_known.h"

namespace {

// The bytes of a string-kind value from its index to its tail.
struct ByteSpan {
    // Borrowed from the series, so a span must not outlive it or be kept across a change to it.
    const uint8_t* data;
    size_t length;
};

// Index and tail count units, while the length is in bytes. With width 2, index 1 and tail 4 the
// span is (4 - 1) * 2 = 6 bytes; a width of 0 counts as 1.
ByteSpan bytes_of(const ValueCell* v) {
    Series* s = cell_series(v);
    const uint32_t index = cell_index(v);
    // Both are unsigned: without this test an index past the tail would wrap `tail - index` to a
    // huge length.
    if (index >= s->tail) return {s->data, 0};
    const unsigned width = s->width ? s->width : 1;
    return {series_unit(s, index), static_cast<size_t>(s->tail - index) * width};
}

ValueCell* binary_result(Series* s) {
    ValueCell* out = result_cell();
    set_series(out, TypeBinary, s);
    return out;
}

// Frame slots of `checksum`.
enum ChecksumArg : uint32_t { SumData, SumTcp, SumSecure, SumHash, SumSize, SumMethod, SumWord, SumKey, SumKeyValue };

ValueCell* digest_result(Frame frame, DigestMethod method) {
    const ByteSpan data = bytes_of(frame_arg(frame, SumData));
    const bool keyed = arg_given(frame, SumKey);
    const ByteSpan key = keyed ? bytes_of(frame_arg(frame, SumKeyValue)) : ByteSpan{nullptr, 0};
    uint8_t digest[DigestMaxLength];
    // The digests come from libcrypto, opened on first use.
    if (!libcrypto()) raise(ErrorCode::FeatureNa);
    if (!digest_bytes(method, data.data, data.length, keyed ? key.data : nullptr, key.length, digest))
        raise(ErrorCode::NoMemory);
    const unsigned n = digest_info(method).digest_length;
    Series* s = make_series(n + 1, 1);
    append_units(s, digest, n);
    return binary_result(s);
}

}  // namespace

ValueCell* native_compress(Frame frame, EvalPos*) {
    const ByteSpan data = bytes_of(frame_arg(frame, 0));
    return binary_result(compress_bytes(data.data, data.length));
}

// Unlike `native_compress`, which gives a binary, the result here is typed as a string.
ValueCell* native_decompress(Frame frame, EvalPos*) {
    const ByteSpan data = bytes_of(frame_arg(frame, 0));
    Series* s = decompress_bytes(data.data, data.length);
    ValueCell* out = result_cell();
    set_series(out, TypeString, s);
    return out;
}

// The first match decides: a named method, then secure or key (both SHA-1), then tcp, then hash,
// and CRC-24 when none is given. A key given together with a method still reaches `digest_result`,
// which looks for it itself.
ValueCell* native_checksum(Frame frame, EvalPos*) {
    if (arg_given(frame, SumMethod)) {
        const ValueCell* word = frame_arg(frame, SumWord);
        const uint32_t name = canonical(word->d1);
        if (name == well_known(Sym::Sha1)) return digest_result(frame, DigestMethod::Sha1);
        if (name == well_known(Sym::Md5)) return digest_result(frame, DigestMethod::Md5);
        raise1(ErrorCode::InvalidArg, word);
    }
    if (arg_given(frame, SumSecure) || arg_given(frame, SumKey)) return digest_result(frame, DigestMethod::Sha1);

    const ByteSpan data = bytes_of(frame_arg(frame, SumData));
    ValueCell* out = result_cell();
    if (arg_given(frame, SumTcp)) {
        set_integer(out, static_cast<int32_t>(tcp_checksum(data.data, data.length)));
    } else if (arg_given(frame, SumHash)) {
        const int32_t size = cell_int(frame_arg(frame, SumSize));
        // Sizes of 1 and below, negative ones included, become modulus 1, so the division is
        // defined and the result is 0. A size of 16 gives 0 to 15. The remainder stays below a
        // positive int32, so the cast back cannot turn negative.
        const uint32_t modulus = size > 1 ? static_cast<uint32_t>(size) : 1;
        set_integer(out, static_cast<int32_t>(lookup2_hash(data.data, data.length) % modulus));
    } else {
        set_integer(out, static_cast<int32_t>(crc24(data.data, data.length)));
    }
    return out;
}
