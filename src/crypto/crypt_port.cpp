#include "crypto/crypt_port.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/cipher.h"
#include "values/action_list.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "ports/port_internal.h"
#include "text/scanner.h"
#include "values/context.h"
#include "values/symbols.h"

// The locals object is the script-visible state of the filter: `encrypt`,
// `keystate` (the key the cipher was set up with: a two-byte big-endian
// length and the key bytes, zero-filled to the algorithm's key-state size),
// `blockbuf` (the bytes of an incomplete block carried between writes),
// `algorithm` (index into the cipher table), `keystatesize`, `blocksize`,
// `inbuf` (produced output; its index marks what has been read),
// `init-vector` (the running chaining value), `block-chaining` (1 CBC, 0 ECB)
// and `padding`.
//
// The library's keyed context stays on the host side, one per open port,
// made at open from the locals and dropped at close: it holds raw pointers,
// so nothing a script does to the locals can reach it. The host checks every
// local it uses and raises invalid-spec, naming the local, when a script
// broke one.

namespace {

constexpr uint32_t InbufStep = 256;

// Fields of the port object the scheme reads, by position.
enum CryptField : uint32_t {
    FieldDirection = 26,
    FieldKey,
    FieldStrength,
    FieldAlgorithm,
    FieldBlockChaining,
    FieldInitVector,
    FieldPadding,
};

struct Stream {
    uint32_t owner;  // handle of the port object
    unsigned algorithm;
    bool encrypt;
    bool cbc;
    bool finished;         // update ran and nothing was written since
    uint8_t chain[CipherMaxBlock];  // the chaining value the cipher holds
    std::unique_ptr<BlockCipher> cipher;
};

std::vector<std::unique_ptr<Stream>> g_streams;
ValueCell* g_locals_proto = nullptr;  // root cell

void drop_stream(uint32_t owner) {
    std::erase_if(g_streams, [owner](const std::unique_ptr<Stream>& s) { return s->owner == owner; });
}

Stream* find_stream(uint32_t owner) {
    for (const auto& s : g_streams)
        if (s->owner == owner) return s.get();
    return nullptr;
}

[[noreturn]] void raise_spec(const ValueCell* v) { raise1(ErrorCode::InvalidSpec, v); }

// invalid-spec naming the field [name] rather than its value: used for the
// key and for the locals, which hold key, plaintext or deciphered bytes,
// none of which may appear in a message.
[[noreturn]] void raise_spec_word(const char* name) {
    ValueCell word;
    set_unbound_word(&word, TypeWord, intern(name));
    raise_spec(&word);
}

bool is_word_named(const ValueCell* v, const char* name) {
    return is_word_kind(v->type) && canonical(v->d1) == canonical(intern(name));
}

// The bytes of a string-kind value from its index to its tail.
struct Bytes {
    const uint8_t* data;
    uint32_t length;
};

Bytes bytes_from(const ValueCell* v) {
    Series* s = cell_series(v);
    const uint32_t at = std::min(cell_index(v), s->tail);
    return {s->data + at, s->tail - at};
}

// --- the locals object ------------------------------------------------------------

Context* locals_of(const ValueCell* port) {
    ValueCell* l = port_field(port, PortLocals);
    if (l->type != TypeObject || !cell_context(l) || !cell_context(l)->values) raise_spec_word("locals");
    return cell_context(l);
}

ValueCell* local(const ValueCell* port, const char* name) {
    ValueCell word;
    set_unbound_word(&word, TypeWord, intern(name));
    ValueCell* v = find_value(locals_of(port), &word);
    if (!v) raise_spec_word(name);
    return v;
}

ValueCell* binary_local(const ValueCell* port, const char* name) {
    ValueCell* v = local(port, name);
    if (v->type != TypeBinary || !cell_series(v)) raise_spec_word(name);
    return v;
}

int32_t int_local(const ValueCell* port, const char* name) {
    ValueCell* v = local(port, name);
    if (v->type != TypeInteger) raise_spec_word(name);
    return cell_int(v);
}

bool logic_local(const ValueCell* port, const char* name) {
    ValueCell* v = local(port, name);
    if (v->type != TypeLogic) raise_spec_word(name);
    return v->d1 != 0;
}

// A binary local that must hold exactly [length] bytes from its head.
Series* block_local(const ValueCell* port, const char* name, uint32_t length) {
    ValueCell* v = binary_local(port, name);
    if (cell_index(v) != 0 || cell_series(v)->tail != length) raise_spec_word(name);
    return cell_series(v);
}

void new_binary(ValueCell* out, uint32_t capacity) { set_series(out, TypeBinary, make_series(capacity, 1), 0); }

// The cipher table index in the locals, checked.
unsigned algorithm_local(const ValueCell* port) {
    ValueCell* v = local(port, "algorithm");
    if (v->type != TypeInteger || cell_int(v) < 0 || cell_int(v) >= static_cast<int32_t>(CipherCount))
        raise_spec_word("algorithm");
    const unsigned a = static_cast<unsigned>(cell_int(v));
    ValueCell* bs = local(port, "blocksize");
    if (bs->type != TypeInteger || cell_int(bs) != static_cast<int32_t>(cipher_info(a).block_size))
        raise_spec_word("blocksize");
    return a;
}

// The stream of an open port; not-open when there is none.
Stream* stream_of(const ValueCell* port) {
    Stream* s = find_stream(port->d1);
    if (!s) raise_not_open(port);
    return s;
}

// Empties inbuf, putting a fresh buffer in place of one that has grown.
void reset_inbuf(const ValueCell* port) {
    ValueCell* ib = binary_local(port, "inbuf");
    Series* s = cell_series(ib);
    if (series_capacity(s) > InbufStep) {
        ValueCell fresh;
        new_binary(&fresh, InbufStep);
        *binary_local(port, "inbuf") = fresh;
        return;
    }
    s->tail = 0;
    terminate_series(s);
    ib->d2 = 0;
}

// Room for [count] more bytes at inbuf's tail, grown in whole steps.
Series* inbuf_room(const ValueCell* port, uint64_t count) {
    Series* s = cell_series(binary_local(port, "inbuf"));
    const uint64_t need = static_cast<uint64_t>(s->tail) + count + 1;
    if (need > 0x7FFFFFF0u) raise(ErrorCode::NoMemory);
    if (need > series_capacity(s)) {
        const uint64_t target = (need + InbufStep - 1) / InbufStep * InbufStep;
        reserve_series(s, target - s->tail - 1);
    }
    return cell_series(binary_local(port, "inbuf"));
}

// --- commands ----------------------------------------------------------------------

void crypt_init(const ValueCell* port, const ValueCell* spec) {
    if (is_block_kind(spec->type) && spec->type != TypeBlock) raise_spec(spec);
    const ValueCell direction = *port_field(port, FieldDirection);
    const bool encrypt = is_word_named(&direction, "encrypt");
    if (!encrypt && !is_word_named(&direction, "decrypt")) raise_spec(&direction);

    const ValueCell key = *port_field(port, FieldKey);
    ValueSave keep_key(&key);
    if ((key.type != TypeBinary && key.type != TypeString) || !cell_series(&key)) raise_spec_word("key");

    const ValueCell algorithm = *port_field(port, FieldAlgorithm);
    unsigned a = CipherBlowfish;
    if (algorithm.type != TypeNone) {
        a = CipherCount;
        for (unsigned i = 0; i < CipherCount; ++i)
            if (is_word_named(&algorithm, cipher_info(i).word)) a = i;
        if (a == CipherCount) raise_spec(&algorithm);
    }
    const CipherInfo& info = cipher_info(a);

    // The key length: the key's own, or less when `strength` asks for less.
    const Bytes key_bytes = bytes_from(&key);
    int64_t requested = static_cast<int64_t>(key_bytes.length) * 8;
    ValueCell* strength = port_field(port, FieldStrength);
    const bool export_strength = is_word_named(strength, "export");
    if (strength->type == TypeInteger && cell_int(strength) < requested) requested = cell_int(strength);
    const int bits = cipher_key_bits(a, requested, export_strength);
    const uint32_t used = static_cast<uint32_t>(bits) / 8;
    if (bits <= 0 || used == 0) raise_spec_word("strength");

    uint8_t iv[CipherMaxBlock] = {};
    const ValueCell iv_field = *port_field(port, FieldInitVector);
    if (iv_field.type == TypeBinary && cell_series(&iv_field)) {
        // A chaining value of another size is a mistake: padding or cutting
        // it would encipher with a value the user never gave.
        const Bytes given = bytes_from(&iv_field);
        if (given.length != info.block_size) raise_spec(&iv_field);
        std::memcpy(iv, given.data, info.block_size);
    } else if (iv_field.type != TypeNone) {
        raise_spec(&iv_field);
    }
    const ValueCell chaining = *port_field(port, FieldBlockChaining);
    const bool cbc = !is_word_named(&chaining, "ecb");
    const ValueCell* padding = port_field(port, FieldPadding);
    const bool padded = !(padding->type == TypeNone || (padding->type == TypeLogic && padding->d1 == 0));

    set_integer(port_field(port, FieldStrength), bits);

    Context* locals = clone_context(cell_context(g_locals_proto), false);
    ContextGuard guard(locals);
    ValueCell lv;
    set_object(&lv, locals);
    *port_field(port, PortLocals) = lv;

    ValueCell v;
    new_binary(&v, info.key_state_size);
    {
        Series* ks = cell_series(&v);
        std::memset(ks->data, 0, info.key_state_size);
        ks->data[0] = static_cast<uint8_t>(used >> 8);
        ks->data[1] = static_cast<uint8_t>(used);
        // The key is read again: making the series may have moved it.
        const Bytes k = bytes_from(&key);
        std::memcpy(ks->data + 2, k.data, std::min(k.length, used));
        ks->tail = info.key_state_size;
        terminate_series(ks);
    }
    *local(port, "keystate") = v;
    set_logic(local(port, "encrypt"), encrypt);
    new_binary(&v, info.block_size);
    *local(port, "blockbuf") = v;
    set_integer(local(port, "algorithm"), static_cast<int32_t>(a));
    set_integer(local(port, "keystatesize"), static_cast<int32_t>(info.key_state_size));
    set_integer(local(port, "blocksize"), static_cast<int32_t>(info.block_size));
    new_binary(&v, InbufStep);
    *local(port, "inbuf") = v;
    new_binary(&v, info.block_size);
    append_units(cell_series(&v), iv, info.block_size);
    *local(port, "init-vector") = v;
    set_integer(local(port, "block-chaining"), cbc ? 1 : 0);
    set_logic(local(port, "padding"), padded);
}

void crypt_open(const ValueCell* port) {
    const bool encrypt = logic_local(port, "encrypt");
    const unsigned a = algorithm_local(port);
    const CipherInfo& info = cipher_info(a);
    const int32_t chaining = int_local(port, "block-chaining");
    if (chaining != 0 && chaining != 1) raise_spec_word("block-chaining");
    logic_local(port, "padding");
    // The key state holds the key: a fault in it is reported by name only.
    const ValueCell* ks_cell = local(port, "keystate");
    if (ks_cell->type != TypeBinary || !cell_series(ks_cell) || cell_index(ks_cell) != 0 ||
        cell_series(ks_cell)->tail != info.key_state_size)
        raise_spec_word("keystate");
    Series* ks = cell_series(ks_cell);
    const uint32_t key_length = static_cast<uint32_t>(ks->data[0]) << 8 | ks->data[1];
    if (key_length == 0 || key_length > info.max_key_bytes ||
        (a == CipherRijndael && key_length != 16 && key_length != 24 && key_length != 32))
        raise_spec_word("keystate");
    Series* iv = block_local(port, "init-vector", info.block_size);
    ValueCell* bb = binary_local(port, "blockbuf");
    if (cell_index(bb) != 0 || cell_series(bb)->tail >= info.block_size) raise_spec_word("blockbuf");
    reset_inbuf(port);

    auto s = std::make_unique<Stream>();
    s->owner = port->d1;
    s->algorithm = a;
    s->encrypt = encrypt;
    s->cbc = chaining == 1;
    s->finished = false;
    std::memcpy(s->chain, iv->data, info.block_size);
    s->cipher = make_block_cipher(a, ks->data + 2, key_length, s->cbc, encrypt, s->chain);
    if (!s->cipher) raise(ErrorCode::FeatureNa);
    drop_stream(port->d1);  // one left over from a port whose flags a script reset
    g_streams.push_back(std::move(s));

    // A filter holds nothing to buffer, and what it moves is bytes: line-end
    // conversion would corrupt both ciphertext and the deciphered data.
    Context* state = port_state(port);
    set_state_flags(state, (state_flags(state) | PfDirect | PfBinary) & ~PfLines);
    set_state_int(state, StTail, 0);
}

// Checks the locals a write or update uses and brings the cipher's chaining
// value in line with `init-vector`, which a script may have set.
Series* sync_chaining(const ValueCell* port, Stream* s) {
    const unsigned a = algorithm_local(port);
    if (a != s->algorithm) raise_spec_word("algorithm");
    const uint32_t bs = cipher_info(a).block_size;
    Series* iv = block_local(port, "init-vector", bs);
    if (s->cbc && std::memcmp(iv->data, s->chain, bs) != 0) {
        if (!s->cipher->set_chaining(iv->data)) raise(ErrorCode::FeatureNa);
        std::memcpy(s->chain, iv->data, bs);
    }
    return iv;
}

// The bytes carried in blockbuf, checked.
Series* blockbuf_of(const ValueCell* port, uint32_t bs) {
    ValueCell* bb = binary_local(port, "blockbuf");
    if (cell_index(bb) != 0 || cell_series(bb)->tail >= bs) raise_spec_word("blockbuf");
    return cell_series(bb);
}

// Runs the cipher over [length] bytes (whole blocks) into inbuf's tail,
// where room has been made; [in] may not lie in inbuf beyond its tail.
void run_blocks(const ValueCell* port, Stream* s, const uint8_t* in, uint32_t length) {
    if (!length) return;
    const uint32_t bs = cipher_info(s->algorithm).block_size;
    Series* out = cell_series(binary_local(port, "inbuf"));
    uint8_t* to = out->data + out->tail;
    if (!s->cipher->process(in, to, length)) raise(ErrorCode::FeatureNa);
    if (s->cbc) std::memcpy(s->chain, s->encrypt ? to + length - bs : in + length - bs, bs);
    out->tail += length;
    terminate_series(out);
}

void store_chaining(const ValueCell* port, const Stream* s) {
    const uint32_t bs = cipher_info(s->algorithm).block_size;
    std::memcpy(block_local(port, "init-vector", bs)->data, s->chain, bs);
}

ValueCell* crypt_write(Frame frame) {
    const ValueCell port = *frame_arg(frame, 0);
    const ValueCell data = *frame_arg(frame, 1);
    ValueSave keep_data(&data);
    if (!is_string_kind(data.type) || !cell_series(&data)) raise1(ErrorCode::InvalidArg, &data);
    Stream* s = stream_of(&port);
    sync_chaining(&port, s);
    const uint32_t bs = cipher_info(s->algorithm).block_size;
    const Bytes all = bytes_from(&data);
    int64_t count = state_int(port_state(&port), StNum);
    const uint32_t n = static_cast<uint32_t>(std::clamp<int64_t>(count, 0, all.length));
    const uint32_t at = static_cast<uint32_t>(all.data - cell_series(&data)->data);

    const uint32_t held = blockbuf_of(&port, bs)->tail;
    const uint64_t total = static_cast<uint64_t>(held) + n;
    const uint64_t whole = total / bs * bs;
    inbuf_room(&port, whole);

    // Bytes written from the port's own buffers are copied first: the
    // cipher writes into inbuf and blockbuf changes under the loop.
    std::string own;
    const Series* src = cell_series(&data);
    const bool aliased = src == cell_series(binary_local(&port, "inbuf")) || src == blockbuf_of(&port, bs);
    if (aliased) own.assign(reinterpret_cast<const char*>(src->data + at), n);
    auto source = [&]() -> const uint8_t* {
        return aliased ? reinterpret_cast<const uint8_t*>(own.data()) : cell_series(&data)->data + at;
    };

    uint32_t used = 0;
    Series* bb = blockbuf_of(&port, bs);
    if (held) {
        used = std::min(bs - held, n);
        append_units(bb, source(), used);
        if (bb->tail == bs) {
            uint8_t block[CipherMaxBlock];
            std::memcpy(block, bb->data, bs);
            run_blocks(&port, s, block, bs);
            bb = cell_series(binary_local(&port, "blockbuf"));
            bb->tail = 0;
            terminate_series(bb);
        }
    }
    if (bb->tail == 0) {
        const uint32_t blocks = (n - used) / bs * bs;
        // One call over every whole block: CBC is chained inside the library.
        run_blocks(&port, s, source() + used, blocks);
        used += blocks;
        bb = blockbuf_of(&port, bs);
        append_units(bb, source() + used, n - used);
    }
    store_chaining(&port, s);
    if (n) s->finished = false;
    ValueCell r;
    set_integer(&r, static_cast<int32_t>(n));
    return return_value(r);
}

ValueCell* crypt_read(Frame frame) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueCell* buffer = frame_arg(frame, 1);
    if (!is_string_kind(buffer->type) || !cell_series(buffer)) raise1(ErrorCode::InvalidArg, buffer);
    stream_of(&port);
    Series* dst = cell_series(buffer);
    int64_t want = state_int(port_state(&port), StNum);
    const int64_t room = static_cast<int64_t>(series_capacity(dst)) - dst->tail - 1;
    want = std::clamp<int64_t>(want, 0, std::max<int64_t>(room, 0));
    ValueCell* ib = binary_local(&port, "inbuf");
    Series* out = cell_series(ib);
    const uint32_t from = std::min(cell_index(ib), out->tail);
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(want, out->tail - from));
    std::memmove(dst->data + dst->tail, out->data + from, n);
    dst->tail += n;
    terminate_series(dst);
    ib->d2 = from + n;
    if (ib->d2 >= out->tail) reset_inbuf(&port);
    ValueCell r;
    set_integer(&r, static_cast<int32_t>(n));
    return return_value(r);
}

void crypt_update(const ValueCell* port) {
    Stream* s = stream_of(port);
    if (s->finished) return;  // a second update would pad (or unpad) twice
    sync_chaining(port, s);
    const uint32_t bs = cipher_info(s->algorithm).block_size;
    const bool padded = logic_local(port, "padding");
    Series* bb = blockbuf_of(port, bs);
    uint8_t block[CipherMaxBlock] = {};
    const uint32_t held = bb->tail;
    if (held || (s->encrypt && padded)) {
        // Ciphertext always comes in whole blocks: a partial one at the end
        // is cut short, and zero-filling it would hand back garbage as data.
        if (!s->encrypt) raise_spec_word("blockbuf");
        std::memcpy(block, bb->data, held);
        if (padded) block[bs - 1] = static_cast<uint8_t>(bs - held);
        inbuf_room(port, bs);
        run_blocks(port, s, block, bs);
        bb = blockbuf_of(port, bs);
        bb->tail = 0;
        terminate_series(bb);
        store_chaining(port, s);
    }
    if (!s->encrypt && padded) {
        // Only bytes still in the buffer can be taken off: a count that is
        // no count, or reaches into what was read already, leaves the data
        // where it is.
        ValueCell* ib = binary_local(port, "inbuf");
        Series* out = cell_series(ib);
        const uint32_t from = std::min(cell_index(ib), out->tail);
        if (out->tail > from) {
            const int n = static_cast<int8_t>(out->data[out->tail - 1]);
            if (n < 1 || n > static_cast<int>(bs) || static_cast<uint32_t>(n) > out->tail - from)
                raise_spec_word("padding");
            out->tail -= static_cast<uint32_t>(n);
            terminate_series(out);
            if (from >= out->tail) reset_inbuf(port);
        }
    }
    s->finished = true;
}

}  // namespace

ValueCell* crypt_scheme(Frame frame, unsigned action) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    switch (action) {
    case PortInit: crypt_init(&port, frame_arg(frame, 1)); return unset_cell();
    case PortOpen: crypt_open(&port); return unset_cell();
    case PortRead: return crypt_read(frame);
    case PortWrite: return crypt_write(frame);
    case PortUpdate: crypt_update(&port); return unset_cell();
    case PortClose: drop_stream(port.d1); return unset_cell();
    default: cannot_use(TypePort, action);
    }
}

bool register_crypt_scheme() {
    if (!g_locals_proto) {
        g_locals_proto = root_cell();
        const char* text =
            "make object! [ encrypt: keystate: blockbuf: algorithm: keystatesize: blocksize: inbuf: init-vector: "
            "block-chaining: padding: none]";
        ValueCell block = *scan_text(text, std::strlen(text));
        ValueSave keep(&block);
        bind_block(global_context(), block_at(cell_series(&block), 0), true);
        *g_locals_proto = *do_block(cell_series(&block), 0);
    }
    // The component may be loaded again: the scheme is registered once.
    if (find_scheme(intern("crypt")) < 0) register_scheme("crypt", crypt_scheme, nullptr);
    return true;
}
