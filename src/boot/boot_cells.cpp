#include "boot/boot_cells.h"

#include <array>
#include <cstring>
#include <unordered_map>

#include "base/fatal.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

constexpr uint32_t Magic = 0x3343424B;  // "KBC3"

// What a cell of [type] refers to: a symbol, one series in d1, or nothing.
enum class Carries { Nothing, Symbol, Series, Refused };

constexpr Carries carried_by(uint8_t type) {
    if (type >= TypeWord && type <= TypeRefinement) return Carries::Symbol;  // the word kinds
    if (type >= TypeBitset && type <= TypeLitPath && type != TypeImage) return Carries::Series;
    if (type == TypeEnd || (type >= TypeNone && type < TypeBitset) || type == TypeDatatype) return Carries::Nothing;
    return Carries::Refused;
}

// carried_by for every byte, so reading a cell costs one look-up.
constexpr std::array<Carries, 256> k_carries = [] {
    std::array<Carries, 256> table{};
    for (unsigned t = 0; t < 256; ++t) table[t] = t < TypeCount ? carried_by(static_cast<uint8_t>(t)) : Carries::Refused;
    return table;
}();

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : m_out(out) {}

    bool run(Series* outer, std::string& error) {
        // Symbols are numbered in the order a depth-first walk meets them,
        // which is the text's order; then everything is checked before a
        // byte is written.
        index_series(outer);
        for (size_t i = 0; i < m_series.size(); ++i) {
            Series* s = m_series[i];
            if (s->width != sizeof(ValueCell)) continue;
            for (uint32_t k = 0; k < s->tail; ++k) {
                const ValueCell* c = block_at(s, k);
                switch (carried_by(c->type)) {
                case Carries::Refused:
                    error = std::string("a ") + type_name(c->type) + "! value cannot be pre-scanned";
                    return false;
                case Carries::Symbol:
                    if (!(c->flags1 & FlagUnbound) && c->d3 != 0) {
                        error = "a bound word cannot be pre-scanned";
                        return false;
                    }
                    break;
                default:
                    break;
                }
            }
        }
        word(Magic);
        word(static_cast<uint32_t>(m_symbols.size()));
        word(static_cast<uint32_t>(m_series.size()));
        for (uint32_t sym : m_symbols) {
            const uint32_t length = symbol_length(sym);
            word(length);
            word(symbol_hash(reinterpret_cast<const uint8_t*>(symbol_name(sym)), length));
            bytes_raw(symbol_name(sym), length);
        }
        for (Series* s : m_series) {
            word(s->width);
            word(s->tail);
            if (s->width != sizeof(ValueCell)) {
                bytes_raw(s->data, static_cast<size_t>(s->tail) * s->width);
                continue;
            }
            // The end marker too: its line-break flag says whether the
            // block's close stood on a line of its own, which mold keeps.
            for (uint32_t k = 0; k <= s->tail; ++k) {
                ValueCell c = *block_at(s, k);
                switch (carried_by(c.type)) {
                case Carries::Symbol: c.d1 = m_symbol_index.at(c.d1); break;
                case Carries::Series: c.d1 = m_series_index.at(c.d1); break;
                default: break;
                }
                bytes_raw(&c, sizeof c);
            }
        }
        return true;
    }

private:
    // Numbers the series depth-first, pre-order, and the symbols as met.
    void index_series(Series* s) {
        // The number is given before the cells are walked, so the outer block gets 0 and a series
        // met again, shared or cyclic, is neither stored twice nor followed forever. For [a [b a]]
        // the outer block is series 0 and the inner one 1; a is symbol 0, b is 1, and the second a
        // reuses 0.
        const uint32_t handle = series_handle(s);
        if (m_series_index.count(handle)) return;
        m_series_index[handle] = static_cast<uint32_t>(m_series.size());
        m_series.push_back(s);
        if (s->width != sizeof(ValueCell)) return;
        for (uint32_t k = 0; k < s->tail; ++k) {
            const ValueCell* c = block_at(s, k);
            const Carries what = carried_by(c->type);
            if (what == Carries::Symbol && !m_symbol_index.count(c->d1)) {
                m_symbol_index[c->d1] = static_cast<uint32_t>(m_symbols.size());
                m_symbols.push_back(c->d1);
            } else if (what == Carries::Series) {
                index_series(cell_series(c));
            }
        }
    }

    void word(uint32_t w) {
        for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    void bytes_raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        m_out.insert(m_out.end(), b, b + n);
        while (m_out.size() % 4) m_out.push_back(0);
    }

    std::vector<uint8_t>& m_out;
    std::vector<Series*> m_series;
    std::unordered_map<uint32_t, uint32_t> m_series_index;
    std::vector<uint32_t> m_symbols;
    std::unordered_map<uint32_t, uint32_t> m_symbol_index;
};

struct Reader {
    const uint8_t* at;
    const uint8_t* end;

    uint32_t word() {
        if (end - at < 4) crash("Boot image is damaged");
        const uint32_t w = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
        at += 4;
        return w;
    }
    // Returns a pointer into the image itself and steps over the padding too: 5 bytes advance 8.
    // The length is compared with what is left before the pointer moves, so a damaged count cannot
    // carry it past the end.
    const uint8_t* take(uint64_t n) {
        const uint64_t padded = (n + 3) / 4 * 4;
        if (static_cast<uint64_t>(end - at) < padded) crash("Boot image is damaged");
        const uint8_t* p = at;
        at += padded;
        return p;
    }
};

}  // namespace

bool write_boot_cells(Series* outer, std::vector<uint8_t>& out, std::string& error) {
    Writer w(out);
    return w.run(outer, error);
}

Series* read_boot_cells(const uint8_t* data, size_t size) {
    Reader r{data, data + size};
    if (size > UINT32_MAX || r.word() != Magic) crash("Boot image is damaged");
    const uint32_t symbol_count = r.word();
    const uint32_t series_count = r.word();
    if (series_count == 0) crash("Boot image is damaged");
    std::vector<uint32_t> symbols(symbol_count);
    for (uint32_t i = 0; i < symbol_count; ++i) {
        const uint32_t length = r.word();
        const uint32_t hash = r.word();
        if (length == 0) crash("Boot image is damaged");
        symbols[i] = intern_hashed(reinterpret_cast<const char*>(r.take(length)), length, hash);
    }

    // Nothing here is reachable until the outer block is returned: the
    // collector waits. Two passes over the series: the first makes them all
    // (and fills the byte series), the second fills the blocks, whose values
    // may name any series. Only the handles and where each block's cells
    // are stored are kept in between.
    const bool collector = g_memory.collector_enabled;
    g_memory.collector_enabled = false;
    // A block's stored cells are found again from their offset in the
    // image, 4 bytes after their count; a byte series has nothing to fill.
    struct Made {
        uint32_t handle;
        uint32_t cells_at;  // 0 for a byte series (offset 0 is the magic number)
    };
    std::vector<Made> made(series_count);
    for (uint32_t i = 0; i < series_count; ++i) {
        const uint32_t width = r.word();
        const uint32_t units = r.word();
        if (width == 0 || width > sizeof(ValueCell)) crash("Boot image is damaged");
        const bool cells = width == sizeof(ValueCell);
        const uint8_t* payload = r.take((static_cast<uint64_t>(units) + (cells ? 1 : 0)) * width);
        Series* s = make_series(static_cast<uint64_t>(units) + 1, width);
        s->tail = units;
        made[i] = Made{series_handle(s), 0};
        if (!cells) {
            std::memcpy(s->data, payload, static_cast<size_t>(units) * width);
            terminate_series(s);
        } else if (payload[static_cast<size_t>(units) * sizeof(ValueCell)] != TypeEnd) {
            crash("Boot image is damaged");
        } else {
            made[i].cells_at = static_cast<uint32_t>(payload - data);
        }
    }
    for (const Made& m : made) {
        if (!m.cells_at) continue;
        Series* s = series_from_handle(m.handle);
        const uint32_t units = s->tail;
        // The cells as stored, then the references made the runtime's own.
        std::memcpy(s->data, data + m.cells_at, (static_cast<size_t>(units) + 1) * sizeof(ValueCell));
        ValueCell* c = block_at(s, 0);
        for (ValueCell* end = c + units; c != end; ++c) {
            switch (k_carries[c->type]) {
            case Carries::Nothing:
                break;
            case Carries::Symbol:
                if (c->d1 >= symbol_count) crash("Boot image is damaged");
                c->d1 = symbols[c->d1];
                break;
            case Carries::Series:
                if (c->d1 >= series_count) crash("Boot image is damaged");
                c->d1 = made[c->d1].handle;
                break;
            case Carries::Refused:
                crash("Boot image is damaged");
            }
        }
    }
    g_memory.collector_enabled = collector;
    return series_from_handle(made[0].handle);
}
