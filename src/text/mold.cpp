// Mold and form: the handler tables, strings and words, blocks and objects,
// the mold stack, the depth check, print and the message formatter.

#include "text/mold.h"

#include <cstring>

#include "base/catch_point.h"
#include "base/chars.h"
#include "base/console_sink.h"
#include "base/fatal.h"
#include "base/format.h"
#include "base/raise.h"
#include "text/mold_internal.h"
#include "values/last_error.h"
#include "values/series.h"
#include "values/symbols.h"

const MoldOptions MoldSerialized = {MoldSerializedMark};

int g_mold_indent = 0;

namespace {

constexpr uint32_t MoldStackCells = 32;

// The cut-over points between the quoted and the braced string forms.
constexpr uint32_t QuotedMaxLength = 50;
constexpr uint32_t QuotedMaxEscapes = 3;

// Distance from the armed stack base at which the depth check fires.
constexpr intptr_t ArmedStackSlack = 0x8000;
constexpr intptr_t ArmedStackLimit = 0x80000;

Series* g_mold_stack = nullptr;

bool g_depth_armed = false;
uintptr_t g_armed_base = 0;
// The frame of the outermost running mold entry, for MoldStackBudget.
uintptr_t g_entry_base = 0;
unsigned g_entry_depth = 0;

// While mold_limited runs: stop adding values once the output is longer
// than this (0 = never stop).
uint64_t g_cut_at = 0;

int default_binary_base() { return 16; }
BinaryBaseSource g_binary_base = default_binary_base;

// --- escapes ---------------------------------------------------------------

// The character written after `^` for bytes below 128 that need one (0 =
// written as they are).
constexpr char k_escapes[128] = {
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '-', '/', 'K', 'L', 'M', 'N',  'O',
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\\', ']', '!', '_',
    0,   0,   '"', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    0,   '^', 0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    0,   0,   '~',
};

inline char escape_of(uint8_t b) { return b < 128 ? k_escapes[b] : 0; }

// --- depth check and entries -------------------------------------------------

inline uintptr_t frame_address() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

void check_stack_depth() {
    const uintptr_t here = frame_address();
    if (g_depth_armed) {
        const intptr_t used = static_cast<intptr_t>(g_armed_base - here);
        if (used + ArmedStackSlack >= ArmedStackLimit) {
            g_depth_armed = false;
            raise(ErrorCode::StackOverflow);
        }
    }
    if (g_entry_depth && static_cast<intptr_t>(g_entry_base - here) >= static_cast<intptr_t>(MoldStackBudget))
        raise(ErrorCode::StackOverflow);
}

// One public entry: records the stack budget's base at the outermost one
// and sets the cut-off for its duration.
class MoldEntry {
public:
    explicit MoldEntry(uint64_t cut_at) : m_saved_cut(g_cut_at) {
        g_cut_at = cut_at;
        if (g_entry_depth++ == 0) g_entry_base = frame_address();
    }
    ~MoldEntry() {
        --g_entry_depth;
        g_cut_at = m_saved_cut;
    }
    MoldEntry(const MoldEntry&) = delete;
    MoldEntry& operator=(const MoldEntry&) = delete;

private:
    uint64_t m_saved_cut;
};

inline bool past_cut(const Series* out) { return g_cut_at && out->tail > g_cut_at; }

// --- the mold stack ----------------------------------------------------------

void ensure_init() {
    if (!g_mold_stack) init_mold();
}

// Block kinds match by value series, objects and ports by frame.
bool on_mold_stack(const ValueCell* v) {
    const bool object = v->type == TypeObject || v->type == TypePort;
    const uint32_t tail = g_mold_stack->tail;
    for (uint32_t i = 0; i < tail; ++i) {
        const ValueCell* e = block_at(g_mold_stack, i);
        if (e->d1 != v->d1) continue;
        if (object ? e->type == TypeObject : is_block_kind(e->type)) return true;
    }
    return false;
}

// Pushes [v] on the mold stack for its lifetime; an error unwinding through
// it pops as well, so the stack and the indent level stay in step.
class MoldStackEntry {
public:
    explicit MoldStackEntry(const ValueCell* v) : m_top(g_mold_stack->tail) {
        ValueCell entry;
        reset_cell(&entry, v->type == TypePort ? static_cast<uint8_t>(TypeObject) : v->type);
        entry.d1 = v->d1;
        entry.d2 = 0;
        entry.d3 = 0;
        *append_value(g_mold_stack) = entry;
    }
    ~MoldStackEntry() {
        if (g_mold_stack->tail > m_top) {
            g_mold_stack->tail = m_top;
            set_end(block_at(g_mold_stack, m_top));
        }
    }
    MoldStackEntry(const MoldStackEntry&) = delete;
    MoldStackEntry& operator=(const MoldStackEntry&) = delete;

private:
    uint32_t m_top;
};

class IndentScope {
public:
    explicit IndentScope(bool active = true) : m_active(active) {
        if (m_active) ++g_mold_indent;
    }
    ~IndentScope() {
        if (m_active) --g_mold_indent;
    }
    IndentScope(const IndentScope&) = delete;
    IndentScope& operator=(const IndentScope&) = delete;

private:
    bool m_active;
};

void mold_cell(const ValueCell* value, Series* out, const MoldOptions* options);
void form_cell(const ValueCell* value, Series* out, const MoldOptions* options);

[[noreturn]] void corrupt_type(unsigned type) { crash("Corrupt datatype: %d", static_cast<int>(type)); }

const char* checked_type_name(unsigned code) {
    const char* name = type_name(code);
    if (!name) corrupt_type(code);
    return name;
}

// --- words and symbols ---------------------------------------------------------

void write_symbol(Series* out, uint32_t symbol, const char* before, const char* after) {
    if (!symbols_ready() || symbol == 0 || symbol > symbol_count()) crash("Invalid symbol %d", static_cast<int>(symbol));
    const size_t blen = before ? std::strlen(before) : 0;
    const size_t alen = after ? std::strlen(after) : 0;
    const uint32_t len = symbol_length(symbol);
    uint8_t* p = out_reserve(out, blen + len + alen);
    if (blen) std::memcpy(p, before, blen);  // memcpy from null is undefined even for 0 bytes
    std::memcpy(p + blen, symbol_name(symbol), len);  // taken after the reserve, which may allocate
    if (alen) std::memcpy(p + blen + len, after, alen);
    out_commit(out, p + blen + len + alen);
}

void mold_word(const ValueCell* v, Series* out, const MoldOptions*) {
    switch (v->type) {
    case TypeSetWord: write_symbol(out, v->d1, nullptr, ":"); break;
    case TypeGetWord: write_symbol(out, v->d1, ":", nullptr); break;
    case TypeLitWord: write_symbol(out, v->d1, "'", nullptr); break;
    case TypeRefinement: write_symbol(out, v->d1, "/", nullptr); break;
    default: write_symbol(out, v->d1, nullptr, nullptr); break;
    }
}

void form_word(const ValueCell* v, Series* out, const MoldOptions*) { write_symbol(out, v->d1, nullptr, nullptr); }

// A symbol-table entry: its own spelling lives in d3.
void mold_symbol(const ValueCell* v, Series* out, const MoldOptions*) {
    Series* name = cell_extra(v);
    if (!name) {
        write_symbol(out, v->d1, nullptr, nullptr);
        return;
    }
    const uint32_t len = name->tail;
    uint8_t* p = out_reserve(out, len);
    std::memcpy(p, name->data, len);
    out_commit(out, p + len);
}

// --- simple values ---------------------------------------------------------------

void mold_unset(const ValueCell*, Series* out, const MoldOptions* options) {
    out_text(out, mold_serialized(options) ? "#[unset!]" : "unset");
}

void mold_none(const ValueCell*, Series* out, const MoldOptions* options) {
    out_text(out, mold_serialized(options) ? "#[none]" : "none");
}

void mold_logic(const ValueCell* v, Series* out, const MoldOptions* options) {
    const bool serialized = mold_serialized(options);
    if (v->d1) out_text(out, serialized ? "#[true]" : "true");
    else out_text(out, serialized ? "#[false]" : "false");
}

void mold_datatype(const ValueCell* v, Series* out, const MoldOptions* options) {
    const char* name = checked_type_name(v->d1);
    const bool serialized = mold_serialized(options);
    if (serialized) out_text(out, "#[datatype! ");
    out_text(out, name);
    out_byte(out, '!');
    if (serialized) out_byte(out, ']');
}

void form_datatype(const ValueCell* v, Series* out, const MoldOptions*) { out_text(out, checked_type_name(v->d1)); }

void mold_nothing(const ValueCell*, Series*, const MoldOptions*) {}

void mold_char(const ValueCell* v, Series* out, const MoldOptions*) {
    const uint8_t c = static_cast<uint8_t>(v->d1);
    const char e = escape_of(c);
    uint8_t* p = out_reserve(out, 5);
    *p++ = '#';
    *p++ = '"';
    if (e) {
        *p++ = '^';
        *p++ = static_cast<uint8_t>(e);
    } else {
        *p++ = c;
    }
    *p++ = '"';
    out_commit(out, p);
}

void form_char(const ValueCell* v, Series* out, const MoldOptions*) { out_byte(out, static_cast<uint8_t>(v->d1)); }

// --- strings ---------------------------------------------------------------------

// The series and position of a string-kind value; raises 315 when the
// position is beyond the tail.
Series* string_at(const ValueCell* v, uint32_t& index) {
    Series* s = cell_series(v);
    index = cell_index(v);
    if (!s) {
        index = 0;
        return nullptr;
    }
    if (index > s->tail) raise(ErrorCode::PastEnd);
    return s;
}

// [s] from [index] as a string literal: quoted when short with few escapes,
// braced otherwise.
void write_string_literal(Series* out, Series* s, uint32_t index) {
    const uint32_t len = s ? s->tail - index : 0;
    const uint8_t* text = s ? s->data + index : nullptr;
    uint32_t escapes = 0;
    uint32_t braced_escapes = 0;  // escapes the braced form still needs (not LF or ")
    bool has_quote = false;
    bool quoted_fits = true;
    uint32_t depth = 0;
    uint32_t braces = 0;
    uint32_t unmatched_closes = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const uint8_t b = text[i];
        if (escape_of(b)) {
            // Beyond the third escape, or any character after it, the
            // quoted form gets too hard to read.
            if (escapes == QuotedMaxEscapes) quoted_fits = false;
            ++escapes;
            if (b == '"') has_quote = true;
            else if (b != '\n') ++braced_escapes;
        } else if (escapes == QuotedMaxEscapes) {
            quoted_fits = false;
        }
        if (b == '{') {
            ++depth;
            ++braces;
        } else if (b == '}') {
            ++braces;
            if (depth) --depth;
            else ++unmatched_closes;
        }
    }
    const bool quoted = len <= QuotedMaxLength && !has_quote && quoted_fits;
    if (quoted) {
        uint8_t* p = out_reserve(out, static_cast<size_t>(len) + escapes + 2);
        text = s ? s->data + index : nullptr;
        *p++ = '"';
        for (uint32_t i = 0; i < len; ++i) {
            const uint8_t b = text[i];
            if (const char e = escape_of(b)) {
                *p++ = '^';
                *p++ = static_cast<uint8_t>(e);
            } else {
                *p++ = b;
            }
        }
        *p++ = '"';
        out_commit(out, p);
        return;
    }
    // An unclosed `{` would swallow the closing brace, so then every brace
    // is escaped; otherwise only closers without an opener are.
    const bool escape_all_braces = depth > 0;
    const size_t size = static_cast<size_t>(len) + braced_escapes + (escape_all_braces ? braces : unmatched_closes) + 2;
    uint8_t* p = out_reserve(out, size);
    text = s->data + index;
    *p++ = '{';
    uint32_t open = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const uint8_t b = text[i];
        if (b == '{' || b == '}') {
            bool escape = escape_all_braces;
            if (!escape_all_braces) {
                if (b == '{') ++open;
                else if (open) --open;
                else escape = true;
            }
            if (escape) *p++ = '^';
            *p++ = b;
            continue;
        }
        const char e = (b == '\n' || b == '"') ? 0 : escape_of(b);
        if (e) {
            *p++ = '^';
            *p++ = static_cast<uint8_t>(e);
        } else {
            *p++ = b;
        }
    }
    *p++ = '}';
    out_commit(out, p);
}

// `#[type! "..." n]` for string kinds in serialized mode: the whole series
// from its head, then the one-based position when it is not the head.
void write_series_construct(const ValueCell* v, Series* out, Series* s, uint32_t index) {
    out_text(out, "#[");
    out_text(out, checked_type_name(v->type));
    out_text(out, "! ");
    if (v->type == TypeBinary) {
        if (s) write_binary_of(out, s, 0);
        else out_text(out, "#{}");
    } else {
        write_string_literal(out, s, 0);
    }
    if (index) {
        uint8_t* p = out_reserve(out, 12);
        *p++ = ' ';
        out_commit(out, put_unsigned(p, static_cast<uint64_t>(index) + 1));
    }
    out_byte(out, ']');
}

void mold_string(const ValueCell* v, Series* out, const MoldOptions* options) {
    uint32_t index;
    Series* s = string_at(v, index);
    if (mold_serialized(options) && index) write_series_construct(v, out, s, index);
    else write_string_literal(out, s, index);
}

void mold_binary(const ValueCell* v, Series* out, const MoldOptions* options) {
    uint32_t index;
    Series* s = string_at(v, index);
    if (mold_serialized(options) && index) write_series_construct(v, out, s, index);
    else if (s) write_binary_of(out, s, index);
    else out_text(out, "#{}");
}

// The characters from the position, unchanged.
void form_string(const ValueCell* v, Series* out, const MoldOptions*) {
    uint32_t index;
    Series* s = string_at(v, index);
    if (!s) return;
    const uint32_t len = s->tail - index;
    uint8_t* p = out_reserve(out, len);
    std::memcpy(p, s->data + index, len);
    out_commit(out, p + len);
}

// Issues keep only what the scanner reads as part of the token.
void mold_issue(const ValueCell* v, Series* out, const MoldOptions* options) {
    uint32_t index;
    Series* s = string_at(v, index);
    if (mold_serialized(options)) {
        write_series_construct(v, out, s, index);
        return;
    }
    const uint32_t len = s ? s->tail - index : 0;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < len; ++i) kept += !is_lex_delimiter(s->data[index + i]);
    uint8_t* p = out_reserve(out, static_cast<size_t>(kept) + 1);
    *p++ = '#';
    for (uint32_t i = 0; i < len; ++i) {
        const uint8_t b = s->data[index + i];
        if (!is_lex_delimiter(b)) *p++ = b;
    }
    out_commit(out, p);
}

void mold_tag(const ValueCell* v, Series* out, const MoldOptions* options) {
    uint32_t index;
    Series* s = string_at(v, index);
    if (mold_serialized(options)) {
        write_series_construct(v, out, s, index);
        return;
    }
    const uint32_t len = s ? s->tail - index : 0;
    uint8_t* p = out_reserve(out, static_cast<size_t>(len) + 2);
    *p++ = '<';
    if (len) std::memcpy(p, s->data + index, len);
    p += len;
    *p++ = '>';
    out_commit(out, p);
}

// Bytes a file, email or URL writes as %XX. The scanner ends the token at
// a delimiter and decodes every `%`, so `%` itself is escaped too; in file
// names it rejects `:` and turns `\` into `/`, so those are escaped there.
bool url_escape_needed(uint8_t b, bool file) {
    if (b == '/') return false;
    if (b == '%' || is_lex_delimiter(b)) return true;
    return file && (b == ':' || b == '\\');
}

void mold_url_kind(const ValueCell* v, Series* out, const MoldOptions* options) {
    uint32_t index;
    Series* s = string_at(v, index);
    if (mold_serialized(options)) {
        write_series_construct(v, out, s, index);
        return;
    }
    const bool file = v->type == TypeFile;
    const uint32_t len = s ? s->tail - index : 0;
    if (file && len == 0) {
        out_text(out, "%\"\"");  // a bare % does not scan as a file
        return;
    }
    uint32_t escaped = 0;
    for (uint32_t i = 0; i < len; ++i) escaped += url_escape_needed(s->data[index + i], file);
    uint8_t* p = out_reserve(out, static_cast<size_t>(len) + 2 * static_cast<size_t>(escaped) + 1);
    if (file) *p++ = '%';
    const uint8_t* text = s ? s->data + index : nullptr;
    for (uint32_t i = 0; i < len; ++i) {
        const uint8_t b = text[i];
        if (url_escape_needed(b, file)) {
            *p++ = '%';
            p = put_hex_byte(p, b);
        } else {
            *p++ = b;
        }
    }
    out_commit(out, p);
}

// --- blocks ------------------------------------------------------------------------

constexpr uint32_t ListRemoved = 0xFFFFFFFF;

// Walks the values of an any-block from a position: blocks by index, lists
// by their links. A list walk never takes more steps than the link series
// has entries, so a damaged chain cannot loop.
class BlockWalk {
public:
    // Raises 315 when the position is beyond the tail (or on a removed node).
    explicit BlockWalk(const ValueCell* v) : m_values(cell_series(v)) {
        if (v->type == TypeList) {
            m_list = true;
            m_links = cell_extra(v);
            m_link_count = m_links ? static_cast<uint64_t>(m_links->tail) * m_links->width / 8 : 0;
            m_steps_left = m_link_count;
            m_pos = cell_index(v);
            if (m_pos && !valid_node(m_pos)) raise(ErrorCode::PastEnd);
            return;
        }
        m_pos = cell_index(v);
        if (m_values && m_pos > m_values->tail) raise(ErrorCode::PastEnd);
    }

    Series* values() const { return m_values; }

    // Copies the next value into [cell]; false at the tail.
    bool next(ValueCell& cell) {
        if (!m_values) return false;
        if (!m_list) {
            if (m_pos >= m_values->tail) return false;  // re-read: the tail is live
            cell = *block_at(m_values, m_pos++);
            return true;
        }
        if (m_pos == 0 || m_steps_left == 0 || !valid_node(m_pos)) return false;
        --m_steps_left;
        cell = *block_at(m_values, m_pos - 2);
        m_pos = link(m_pos, 0);
        return true;
    }

    // For lists: the first node, and how many nodes lie before [node].
    uint32_t first_node() const { return m_link_count ? link(0, 0) : 0; }
    uint32_t nodes_before(uint32_t node) const {
        uint32_t count = 0;
        uint64_t steps = m_link_count;
        for (uint32_t n = first_node(); n && n != node && steps && valid_node(n); --steps, n = link(n, 0)) ++count;
        return count;
    }

private:
    uint32_t link(uint32_t entry, unsigned word) const {
        uint32_t x;
        std::memcpy(&x, m_links->data + static_cast<size_t>(entry) * 8 + word * 4, sizeof x);
        return x;
    }
    bool valid_node(uint32_t node) const {
        return m_values && node >= 2 && node < m_link_count && node - 2 < m_values->tail && link(node, 1) != ListRemoved;
    }

    Series* m_values;
    Series* m_links = nullptr;
    uint64_t m_link_count = 0;
    uint64_t m_steps_left = 0;
    uint32_t m_pos = 0;
    bool m_list = false;
};

void write_block_contents(const ValueCell* v, Series* out, const char* delimiters, const MoldOptions* options) {
    BlockWalk walk(v);
    const bool brackets = delimiters && delimiters[0] && delimiters[0] != '/';
    const bool path_style = delimiters && delimiters[0] == '/';
    if (on_mold_stack(v)) {
        if (brackets) {
            const char text[] = {delimiters[0], '.', '.', '.', delimiters[1], 0};
            out_text(out, text);
        } else {
            out_text(out, path_style ? "/..." : "...");
        }
        return;
    }
    MoldStackEntry pushed(v);
    if (brackets) out_byte(out, static_cast<uint8_t>(delimiters[0]));
    bool angle_word_last = false;
    {
        IndentScope indent(brackets);  // only bracketed contents are indented
        ValueCell item;
        bool first = true;
        while (walk.next(item)) {
            if (item.type >= TypeCount) corrupt_type(item.type);
            if (!first) out_byte(out, path_style ? '/' : ' ');
            // A break inside a path would split it into separate values.
            if ((item.flags2 & FlagLineBreak) && !path_style) out_line_break(out);
            mold_cell(&item, out, options);
            first = false;
            // The scanner reads `>]` and `<)` as a bad word and a tag: a word
            // (or a path ending in one) that ends in an angle bracket keeps
            // a space before the close.
            angle_word_last = (is_word_kind(item.type) || item.type == TypePath || item.type == TypeLitPath) &&
                              out->tail &&
                              (out->data[out->tail - 1] == '<' || out->data[out->tail - 1] == '>');
            if (past_cut(out)) break;
        }
    }
    if (brackets) {
        Series* values = walk.values();
        if (values && (block_at(values, values->tail)->flags2 & FlagLineBreak)) out_line_break(out);
        else if (angle_word_last) out_byte(out, ' ');
        out_byte(out, static_cast<uint8_t>(delimiters[1]));
    }
}

// `#[type![...]n]`: the contents from the head, then the one-based
// position when it is not the head; no spaces, as save/all files have it.
void write_block_construct(const ValueCell* v, Series* out, uint32_t position, const MoldOptions* options) {
    out_text(out, "#[");
    out_text(out, checked_type_name(v->type));
    out_text(out, "!");
    write_block_contents(v, out, "[]", options);
    if (position) {
        uint8_t* p = out_reserve(out, 12);
        out_commit(out, put_unsigned(p, static_cast<uint64_t>(position) + 1));
    }
    out_byte(out, ']');
}

// The same value at its head, with the zero-based position it had (0 when
// it was at the head). Checks the position first.
ValueCell at_head(const ValueCell* v, uint32_t& position) {
    BlockWalk walk(v);
    ValueCell head = *v;
    if (v->type == TypeList) {
        const uint32_t first = walk.first_node();
        const uint32_t node = cell_index(v);
        position = node == first ? 0 : walk.nodes_before(node);
        head.d2 = first;
    } else {
        position = cell_index(v);
        head.d2 = 0;
    }
    return head;
}

bool write_serialized_block(const ValueCell* v, Series* out, const MoldOptions* options, bool always) {
    if (!mold_serialized(options)) return false;
    uint32_t position;
    ValueCell head = at_head(v, position);
    if (!always && position == 0) return false;
    write_block_construct(&head, out, position, options);
    return true;
}

void mold_block(const ValueCell* v, Series* out, const MoldOptions* options) {
    if (write_serialized_block(v, out, options, false)) return;
    write_block_contents(v, out, v->type == TypeParen ? "()" : "[]", options);
}

// True when mold/all cannot write the path as a path that loads back equal:
// it holds fewer than two values (that reads back as a word or nothing), it
// starts with something other than a word, or from its index it holds a
// value that a path cannot spell (a block, a paren, a string or a path
// would open, flatten or not scan; a set-word would make the whole a
// set-path, a refinement a double slash; a word spelled with a slash would
// split, one starting with an angle bracket read as a tag).
bool path_needs_construct(const ValueCell* v) {
    if (cell_series(v)->tail < 2) return true;
    // The scanner starts a path only at a word or a get-word.
    const unsigned head = block_at(cell_series(v), 0)->type;
    if (head != TypeWord && head != TypeGetWord) return true;
    BlockWalk walk(v);
    ValueCell item;
    while (walk.next(item)) {
        const unsigned t = item.type;
        if (t == TypeBlock || t == TypeParen || t == TypePath || t == TypeSetPath || t == TypeLitPath ||
            t == TypeSetWord || t == TypeRefinement || t == TypeString)
            return true;
        // A word such as `/` would split into segments, `<` or `>` read as
        // the start of a tag or a bad word.
        if (is_word_kind(t)) {
            const char* name = symbol_name(item.d1);
            const uint32_t length = symbol_length(item.d1);
            if (std::memchr(name, '/', length) || name[0] == '<' || name[0] == '>') return true;
        }
    }
    return false;
}

void mold_path(const ValueCell* v, Series* out, const MoldOptions* options) {
    // mold/all must load back: a path holding what a path cannot spell is
    // written as a construct.
    if (write_serialized_block(v, out, options, mold_serialized(options) && path_needs_construct(v))) return;
    if (v->type == TypeLitPath) out_byte(out, '\'');
    write_block_contents(v, out, "/", options);
    if (v->type == TypeSetPath) out_byte(out, ':');
}

void mold_hash_or_list(const ValueCell* v, Series* out, const MoldOptions* options) {
    if (write_serialized_block(v, out, options, true)) return;
    out_text(out, v->type == TypeHash ? "make hash! " : "make list! ");
    write_block_contents(v, out, "[]", options);
}

// Values formed and separated by single spaces, no brackets; no space
// after a value that ended its text with a line end.
void form_block(const ValueCell* v, Series* out, const MoldOptions* options) {
    BlockWalk walk(v);
    if (on_mold_stack(v)) {
        out_text(out, "...");
        return;
    }
    MoldStackEntry pushed(v);
    ValueCell item;
    bool first = true;
    while (walk.next(item)) {
        if (item.type >= TypeCount) corrupt_type(item.type);
        if (!first && !(out->tail && out->data[out->tail - 1] == '\n')) out_byte(out, ' ');
        form_cell(&item, out, options);
        first = false;
        if (past_cut(out)) break;
    }
}

// --- functions and objects ----------------------------------------------------------

void write_bracketed(Series* out, uint32_t block_handle, const MoldOptions* options) {
    Series* s = series_from_handle(block_handle);
    if (!s) {
        out_text(out, "[]");
        return;
    }
    ValueCell b;
    set_series(&b, TypeBlock, s, 0);
    write_block_contents(&b, out, "[]", options);
}

void mold_function(const ValueCell* v, Series* out, const MoldOptions* options) {
    const bool serialized = mold_serialized(options);
    out_text(out, serialized ? "#[function! " : "func ");
    write_bracketed(out, v->d1, options);
    write_bracketed(out, v->d3, options);
    if (serialized) out_byte(out, ']');
}

// Objects and ports: every field but the first (the self reference) as a
// set-word and its value, one per line.
void mold_object(const ValueCell* v, Series* out, const MoldOptions* options) {
    const bool serialized = mold_serialized(options);
    out_line_break(out);
    out_text(out, serialized ? "#[object! [" : "make object! [");
    if (on_mold_stack(v)) {
        // The construct's own bracket must close too, or the text after it
        // would be read as part of the object.
        out_text(out, serialized ? "...]]" : "...]");
        return;
    }
    Context* context = cell_context(v);
    MoldStackEntry pushed(v);
    {
        IndentScope indent;
        for (uint32_t i = 1; context; ++i) {
            // Re-read both lists each time: they are live series.
            Series* words = context_words(context);
            Series* values = context_values(context);
            if (!words || !values || i >= words->tail || i >= values->tail) break;
            const uint32_t symbol = block_at(words, i)->d1;
            out_line_break(out);
            write_symbol(out, symbol, nullptr, ": ");
            ValueCell field = *block_at(context_values(context), i);
            if (field.type >= TypeCount) corrupt_type(field.type);
            if (field.type == TypeWord && !serialized) out_byte(out, '\'');
            mold_cell(&field, out, options);
            if (past_cut(out)) break;
        }
    }
    out_line_break(out);
    out_text(out, serialized ? "]]" : "]");
}

// --- the tables -----------------------------------------------------------------------

void mold_type_name(const ValueCell* v, Series* out, const MoldOptions*) { out_text(out, checked_type_name(v->type)); }

void form_type_name(const ValueCell* v, Series* out, const MoldOptions*) {
    out_byte(out, '?');
    out_text(out, checked_type_name(v->type));
    out_byte(out, '?');
}

struct HandlerRow {
    MoldHandler mold;
    MoldHandler form;
};

// Null entries fall back to the type name: plain for mold, "?name?" for form.
constexpr HandlerRow k_handlers[TypeCount] = {
    {nullptr, nullptr},                     // end
    {mold_unset, nullptr},                  // unset
    {nullptr, nullptr},                     // error
    {mold_datatype, form_datatype},         // datatype
    {nullptr, nullptr},                     // context
    {nullptr, nullptr},                     // native
    {nullptr, nullptr},                     // action
    {nullptr, nullptr},                     // routine
    {nullptr, nullptr},                     // op
    {mold_function, nullptr},               // function
    {mold_object, nullptr},                 // object
    {mold_nothing, mold_nothing},           // struct
    {nullptr, nullptr},                     // library
    {mold_object, nullptr},                 // port
    {nullptr, nullptr},                     // any-type
    {nullptr, nullptr},                     // any-word
    {nullptr, nullptr},                     // any-function
    {nullptr, nullptr},                     // number
    {nullptr, nullptr},                     // series
    {nullptr, nullptr},                     // any-string
    {nullptr, nullptr},                     // any-block
    {mold_symbol, mold_symbol},             // symbol
    {mold_word, form_word},                 // word
    {mold_word, form_word},                 // set-word
    {mold_word, form_word},                 // get-word
    {mold_word, form_word},                 // lit-word
    {mold_word, form_word},                 // refinement
    {mold_none, mold_none},                 // none
    {mold_logic, mold_logic},               // logic
    {mold_integer, mold_integer},           // integer
    {mold_decimal, mold_decimal},           // decimal
    {mold_money, mold_money},               // money
    {mold_time, mold_time},                 // time
    {mold_date, mold_date},                 // date
    {mold_char, form_char},                 // char
    {mold_pair, mold_pair},                 // pair
    {mold_nothing, mold_nothing},           // event
    {mold_tuple, mold_tuple},               // tuple
    {mold_bitset, mold_bitset},             // bitset
    {mold_string, form_string},             // string
    {mold_issue, form_string},              // issue
    {mold_binary, mold_binary},             // binary
    {mold_url_kind, form_string},           // file
    {mold_url_kind, form_string},           // email
    {mold_url_kind, form_string},           // url
    {mold_image, mold_image},               // image
    {mold_tag, mold_tag},                   // tag
    {mold_block, form_block},               // block
    {mold_block, form_block},               // paren
    {mold_path, mold_path},                 // path
    {mold_path, mold_path},                 // set-path
    {mold_path, mold_path},                 // lit-path
    {mold_hash_or_list, form_block},        // hash
    {mold_hash_or_list, form_block},        // list
};

void mold_cell(const ValueCell* value, Series* out, const MoldOptions* options) {
    check_stack_depth();
    if (value->type >= TypeCount) corrupt_type(value->type);
    const MoldHandler h = k_handlers[value->type].mold;
    (h ? h : mold_type_name)(value, out, options);
}

void form_cell(const ValueCell* value, Series* out, const MoldOptions* options) {
    check_stack_depth();
    if (value->type >= TypeCount) corrupt_type(value->type);
    const MoldHandler h = k_handlers[value->type].form;
    (h ? h : form_type_name)(value, out, options);
}

// --- entry helpers ----------------------------------------------------------------------

// A new output sized for a guess at the text of [v], never more than [cap]
// bytes up front.
Series* new_output(const ValueCell* v, uint64_t cap = uint64_t{1} << 20) {
    uint64_t guess = 32;
    if (is_series_kind(v->type) && v->type != TypeImage) {
        if (Series* s = cell_series(v)) {
            const uint64_t units = s->tail > cell_index(v) ? s->tail - cell_index(v) : 0;
            guess += is_block_kind(v->type) ? units * 8 : units + units / 8;
        }
    }
    return make_series(guess < cap ? guess : cap, 1);
}

void check_output(const Series* out) {
    if (out->width != 1) crash("Mold output is not a byte string");
}

// %v and %r of host messages. A value that cannot be written (an error
// while molding) shows as ?type? rather than replacing the error being
// reported.
size_t message_value_formatter(const ValueCell* value, bool mold, char* out, size_t max_length) {
    ValueCell copy = *value;
    ValueSave saved_error(last_error_cell());
    const uint32_t limit = max_length > 3 ? static_cast<uint32_t>(max_length - 3) : 1;
    CatchPoint point;
    try {
        Series* text = mold_limited(&copy, limit, mold);
        size_t n = text->tail < max_length ? text->tail : max_length;
        std::memcpy(out, text->data, n);
        out[n] = 0;
        free_series(text);
        return n;
    } catch (const RaisedError&) {
        point.restore();
        *last_error_cell() = *saved_error.get();
    }
    const char* name = type_name(copy.type);
    size_t n = 0;
    auto put = [&](const char* s) {
        while (*s && n < max_length) out[n++] = *s++;
    };
    put("?");
    put(name ? name : "corrupt");
    put("?");
    out[n] = 0;
    return n;
}

}  // namespace

// --- output helpers (shared with mold_scalars.cpp) ---------------------------------------

uint8_t* out_reserve(Series* out, size_t n) {
    const uint64_t need = static_cast<uint64_t>(out->tail) + n + 1;
    if (need > out->size) {
        // Grow by half again at least, so a long run of small appends
        // moves the buffer only a logarithmic number of times.
        uint64_t extra = out->tail / 2 + 32;
        if (extra < n) extra = n;
        const uint64_t room = SeriesMaxBytes - 2 > out->tail ? SeriesMaxBytes - 2 - out->tail : 0;
        if (extra > room) extra = room > n ? room : n;
        reserve_series(out, extra);
    }
    return out->data + out->tail;
}

void out_commit(Series* out, const uint8_t* end) {
    out->tail = static_cast<uint32_t>(end - out->data);
    out->data[out->tail] = 0;
}

void out_bytes(Series* out, const void* bytes, size_t n) {
    uint8_t* p = out_reserve(out, n);
    std::memcpy(p, bytes, n);
    out_commit(out, p + n);
}

void out_text(Series* out, const char* text) { out_bytes(out, text, std::strlen(text)); }

void out_byte(Series* out, uint8_t b) {
    uint8_t* p = out_reserve(out, 1);
    *p++ = b;
    out_commit(out, p);
}

uint8_t* put_line_break(uint8_t* p) {
    const size_t n = line_break_size();
    *p = '\n';
    std::memset(p + 1, ' ', n - 1);
    return p + n;
}

void out_line_break(Series* out) {
    uint8_t* p = out_reserve(out, line_break_size());
    out_commit(out, put_line_break(p));
}

// --- public entries -----------------------------------------------------------------------

void init_mold() {
    if (g_mold_stack) return;
    Series* stack = make_block(MoldStackCells);
    {
        SeriesGuard guard(stack);  // add_root_block may allocate a new root block
        add_root_block(stack);
    }
    stack->flags |= SeriesNoGuard;
    g_mold_stack = stack;
    g_mold_indent = 0;
    set_value_formatter(message_value_formatter);
}

Series* mold_value(const ValueCell* value, Series* out, const MoldOptions* options) {
    ensure_init();
    const ValueCell v = *value;  // [value] may sit in a series that moves
    if (!out) out = new_output(&v);
    check_output(out);
    SeriesGuard guard(out);
    MoldEntry entry(0);
    mold_cell(&v, out, options);
    return out;
}

Series* form_value(const ValueCell* value, Series* out, const MoldOptions* options) {
    ensure_init();
    const ValueCell v = *value;
    if (!out) out = new_output(&v);
    check_output(out);
    SeriesGuard guard(out);
    MoldEntry entry(0);
    form_cell(&v, out, options);
    return out;
}

Series* mold_block_contents(const ValueCell* value, Series* out, const char* delimiters, const MoldOptions* options) {
    ensure_init();
    const ValueCell v = *value;
    if (!is_block_kind(v.type)) crash("Block contents of a %s value", checked_type_name(v.type));
    if (!out) out = new_output(&v);
    check_output(out);
    SeriesGuard guard(out);
    MoldEntry entry(0);
    check_stack_depth();
    write_block_contents(&v, out, delimiters, options);
    return out;
}

Series* mold_limited(const ValueCell* value, uint32_t limit, bool mold) {
    ensure_init();
    const ValueCell v = *value;
    Series* out = limit ? new_output(&v, static_cast<uint64_t>(limit) + 64) : new_output(&v);
    SeriesGuard guard(out);
    {
        MoldEntry entry(limit);
        if (mold) mold_cell(&v, out, nullptr);
        else form_cell(&v, out, nullptr);
    }
    if (limit && out->tail > limit) {
        out->tail = limit;
        out_text(out, "...");
    }
    return out;
}

void print_value(const ValueCell* value) {
    clear_mold_stack();
    Series* text = mold_limited(value, 0, false);
    {
        SeriesGuard guard(text);  // the console writer may allocate
        // The console takes NUL-terminated pieces, so NUL bytes are skipped.
        uint32_t start = 0;
        const uint32_t tail = text->tail;
        for (uint32_t i = 0; i <= tail; ++i) {
            if (i < tail && text->data[i] != 0) continue;
            if (i > start) console_write(reinterpret_cast<const char*>(text->data + start), i - start);
            start = i + 1;
        }
    }
    free_series(text);
}

void clear_mold_stack() {
    ensure_init();
    g_mold_stack->tail = 0;
    set_end(block_at(g_mold_stack, 0));
    // An error while molding can leave the indent raised; a fresh mold
    // starts at the left margin.
    g_mold_indent = 0;
}

uint32_t mold_stack_depth() { return g_mold_stack ? g_mold_stack->tail : 0; }
int mold_indent_level() { return g_mold_indent; }

void arm_mold_depth_check(const void* stack_base) {
    g_armed_base = reinterpret_cast<uintptr_t>(stack_base);
    g_depth_armed = true;
}

void disarm_mold_depth_check() { g_depth_armed = false; }
bool mold_depth_check_armed() { return g_depth_armed; }

void set_binary_base_source(BinaryBaseSource source) { g_binary_base = source ? source : default_binary_base; }

int mold_binary_base() {
    const int base = g_binary_base();
    return base == 2 || base == 64 ? base : 16;
}

