// The tokenizer, the block loop, string literals, constructs and syntax
// errors. The value builders live in scan_values.cpp.

#include "text/scanner.h"

#include "values/action_list.h"
#include "values/context.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/chars.h"
#include "base/fatal.h"
#include "base/raise.h"
#include "text/scan_internal.h"
#include "text/text_hooks.h"  // function! constructs
#include "values/series.h"
#include "values/symbols.h"

namespace {

constexpr const char* k_kind_names[KindCount] = {
    "end-of-script", "line",    "end-of-block", "end-of-paren", "word",   "word-set", "word-get", "word-lit",
    "none",          "logic",   "integer",      "decimal",      "money",  "time",     "date",     "char",
    "block",         "paren",   "string",       "binary",       "pair",   "tuple",    "file",     "email",
    "url",           "issue",   "tag",          "path",         "refine", "construct",
};

// Prescan flag bits, one per special character code.
constexpr uint32_t FlagAt = 1u << SpecialAt;
constexpr uint32_t FlagPercent = 1u << SpecialPercent;
constexpr uint32_t FlagBackslash = 1u << SpecialBackslash;
constexpr uint32_t FlagColon = 1u << SpecialColon;
constexpr uint32_t FlagTick = 1u << SpecialTick;
constexpr uint32_t FlagLesser = 1u << SpecialLesser;
constexpr uint32_t FlagGreater = 1u << SpecialGreater;
constexpr uint32_t FlagPeriod = 1u << SpecialPeriod;
constexpr uint32_t FlagComma = 1u << SpecialComma;
constexpr uint32_t FlagPound = 1u << SpecialPound;
constexpr uint32_t FlagDollar = 1u << SpecialDollar;

constexpr uint32_t StackInitialCells = 256;
// Blocks nest by recursion; far deeper than any script, far short of the
// machine stack.
constexpr int NestingLimit = 4000;
int g_nesting = 0;
constexpr uint32_t StackGrowthCells = 1024;

Series* g_scan_stack = nullptr;
ValueCell* g_near = nullptr;      // the near text of the error being raised
ValueCell* g_kind_arg = nullptr;  // its two arguments, rooted while they are made
ValueCell* g_text_arg = nullptr;

inline uint8_t cls(uint8_t b) { return lex_class_table[b]; }
inline bool is_blank(uint8_t b) { return lex_class_table[b] == 0; }
inline bool is_line_end(uint8_t b) { return b == 0 || b == '\n' || b == '\r'; }

// The counter stops at its largest value rather than wrap on absurd input.
void count_line(ScanState* s, const uint8_t* next_line_start) {
    if (s->line < INT32_MAX) s->line += 1;
    s->line_start = next_line_start;
}

// First byte of [from] that ends a line (CR, LF or NUL).
const uint8_t* line_end(const uint8_t* from) {
    while (!is_line_end(*from)) ++from;
    return from;
}

// Skips the non-delimiters after [cp].
const uint8_t* skip_non_delimiters(const uint8_t* cp) {
    while (cls(*cp) >= LexSpecial) ++cp;
    return cp;
}

// While the byte at [cp] is '/', extends over it and the non-delimiters after.
const uint8_t* extend_over_slashes(const uint8_t* cp) {
    while (*cp == '/') cp = skip_non_delimiters(cp + 1);
    return cp;
}

const uint8_t* find_byte(const uint8_t* from, const uint8_t* to, uint8_t b) {
    for (; from < to; ++from)
        if (*from == b) return from;
    return nullptr;
}

// --- the shared scan stack --------------------------------------------------

Series* scan_stack() {
    if (!g_scan_stack) {
        g_scan_stack = make_block(StackInitialCells - 1);
        g_scan_stack->flags |= SeriesNoGuard;
        add_root_block(g_scan_stack);
    }
    return g_scan_stack;
}

// Room for two more cells and the end cell. Compared in bytes: a division
// by the unit width here cost a third of the block loop.
void ensure_stack_room(Series* stack) {
    if ((static_cast<uint64_t>(stack->tail) + 3) * sizeof(ValueCell) > stack->size)
        reserve_series(stack, StackGrowthCells);
}

// The stack tail is its height, with an end cell above it, so the collector
// sees exactly the values pushed so far.
void push_value(Series* stack, const ValueCell& v) {
    *block_at(stack, stack->tail) = v;
    stack->tail += 1;
    set_end(block_at(stack, stack->tail));
}

// Resets the stack height when a block scan ends, also when it unwinds with
// an error: later scans then start from a clean stack.
class StackMark {
public:
    explicit StackMark(Series* stack) : m_stack(stack), m_base(stack->tail) {}
    ~StackMark() {
        m_stack->tail = m_base;
        set_end(block_at(m_stack, m_base));
    }
    uint32_t base() const { return m_base; }

private:
    Series* m_stack;
    uint32_t m_base;
};

// --- errors -----------------------------------------------------------------

// Clears the near cell (and the argument cells, which the raise has copied)
// once the raise they belong to has unwound past here.
class NearScope {
public:
    ~NearScope() {
        set_none(g_near);
        set_none(g_kind_arg);
        set_none(g_text_arg);
    }
};

[[noreturn]] void raise_invalid(const ScanState* state, int kind, const uint8_t* from, const uint8_t* to) {
    raise_scan_error(ErrorCode::Invalid, state, kind < 0 ? -kind : kind, from, static_cast<size_t>(to - from));
}

[[noreturn]] void raise_missing(const ScanState* state, int at_kind, char bracket) {
    const uint8_t b = static_cast<uint8_t>(bracket);
    raise_scan_error(ErrorCode::Missing, state, at_kind, &b, 1);
}

// --- tokenizer rules ------------------------------------------------------------

int word_rules(ScanState* s, uint32_t flags, int kind) {
    const uint8_t* begin = s->begin;
    if (!(flags & FlagColon)) {
        if (flags & FlagAt) return KindEmail;
        if (flags & FlagDollar) return KindMoney;
        if (flags & (FlagPercent | FlagBackslash | FlagComma | FlagPound)) return -KindWord;
        if (flags & FlagLesser) {
            const uint8_t* lt = find_byte(begin, s->end, '<');
            if ((flags & FlagGreater) && lt && find_byte(begin, lt, '>')) return -KindWord;
            if (lt) s->end = lt;  // the '<' starts the next token (a tag)
            return kind;
        }
        if (flags & FlagGreater) return -KindWord;
        return kind;
    }
    if (kind != KindWord) return -KindWord;
    const uint8_t* colon = find_byte(begin, s->end, ':');
    if (!colon) return -KindWord;
    const uint8_t after = colon[1];
    if (after != '/' && cls(after) < LexSpecial) {
        if (flags & (FlagAt | FlagPercent | FlagBackslash | FlagComma | FlagPound | FlagDollar)) return -KindWord;
        return KindSetWord;
    }
    s->end = extend_over_slashes(s->end);
    return KindUrl;
}

int hash_rules(ScanState* s) {
    const uint8_t* pound = find_byte(s->begin, s->end, '#');
    if (!pound) return -KindIssue;
    const uint8_t next = pound[1];
    if (next == '[') {
        s->end = pound + 2;
        return KindConstruct;
    }
    if (next == '"') {
        const uint8_t* after = scan_string_literal(pound + 1, nullptr, nullptr, s);
        if (!after) {
            s->end = line_end(pound + 1);
            return -KindChar;
        }
        s->end = after;
        return KindChar;
    }
    if (next == '{') {
        const uint8_t* after = scan_string_literal(pound + 1, nullptr, nullptr, s);
        if (!after) {
            s->end = line_end(pound + 1);
            return -KindBinary;
        }
        s->end = after;
        return KindBinary;
    }
    return KindIssue;
}

// [cp] is the first digit (after any sign or leading point).
int number_rules(ScanState* s, uint32_t flags, const uint8_t* cp) {
    if (flags == 0) return KindInteger;
    if (flags & FlagAt) return KindEmail;
    if (flags & FlagPound) return hash_rules(s);
    if (flags & FlagColon) return KindTime;
    if (flags & FlagPeriod) {
        if (flags & FlagComma) return KindDecimal;
        const uint8_t* first = find_byte(s->begin, s->end, '.');
        if (first && find_byte(first + 1, s->end, '.')) return KindTuple;
        return KindDecimal;
    }
    if (flags & FlagComma) return KindDecimal;
    for (; cp < s->end; ++cp) {
        switch (*cp) {
        case '-': return KindDate;
        case 'E': case 'e': return KindDecimal;
        case 'X': case 'x': return KindPair;
        default: break;
        }
    }
    return (flags & FlagTick) ? KindInteger : -KindInteger;
}

int angle_rules(ScanState* s) {
    const uint8_t* cp = s->begin;
    const uint8_t next = cp[1];
    if (next == 0 || next == '\n' || next == '\r' || is_blank(next)) {
        s->end = cp + 1;
        return KindWord;
    }
    if (next == '=' || next == '>') {
        if (cls(cp[2]) >= LexSpecial) return -KindWord;  // quoted whole, as measured
        s->end = cp + 2;
        return KindWord;
    }
    if (*cp == '>') return -KindWord;
    // A tag may span lines: count them, so later line numbers stay right.
    const int32_t saved_line = s->line;
    const uint8_t* saved_line_start = s->line_start;
    bool quoted = false;
    for (const uint8_t* p = cp + 1; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (*p == '>' && !quoted) {
            s->end = p + 1;
            return KindTag;
        } else if (*p == '\n' || (*p == '\r' && p[1] != '\n')) {
            count_line(s, p + 1);
        }
    }
    s->line = saved_line;
    s->line_start = saved_line_start;
    s->end = line_end(cp + 1);
    return -KindTag;
}

int delimiter_token(ScanState* s) {
    const uint8_t* cp = s->begin;
    switch (lex_code(*cp)) {
    case DelimEnd:
        s->end = cp;
        return KindEnd;
    case DelimLineFeed:
        count_line(s, cp + 1);
        s->begin = s->end = cp + 1;
        return KindLine;
    case DelimReturn:
        s->begin = s->end = cp[1] == '\n' ? cp + 2 : cp + 1;
        count_line(s, s->begin);
        return KindLine;
    case DelimSemicolon: {
        const uint8_t* e = line_end(cp);
        if (*e == '\r') e += e[1] == '\n' ? 2 : 1;
        else if (*e == '\n') e += 1;
        count_line(s, e);
        s->begin = s->end = e;
        return KindLine;
    }
    case DelimParenOpen: return KindParen;
    case DelimParenClose: return KindParenEnd;
    case DelimBlockOpen: return KindBlock;
    case DelimBlockClose: return KindBlockEnd;
    case DelimQuote:
    case DelimBraceOpen: {
        const uint8_t* after = scan_string_literal(cp, nullptr, nullptr, s);
        if (!after) {
            s->end = line_end(cp);
            return -KindString;
        }
        s->end = after;
        return KindString;
    }
    case DelimBraceClose: return -KindString;
    case DelimSlash: {
        const uint8_t* p = cp;
        while (*p == '/') ++p;
        if (!is_lex_word_or_digit(*p)) {
            s->end = p;
            return KindWord;
        }
        s->end = skip_non_delimiters(p);
        return KindRefine;
    }
    default:  // blanks were skipped by the prescan
        return -KindWord;
    }
}

int special_token(ScanState* s, uint32_t flags) {
    const uint8_t* cp = s->begin;
    if ((flags & FlagAt) && *cp != '<') return KindEmail;
    uint8_t first = *cp;
    for (;;) {
        switch (first) {
        case '@': return -KindEmail;
        case '%':
            if (*s->end == '"') {
                const uint8_t* after = scan_string_literal(s->end, nullptr, nullptr, s);
                if (!after) {
                    s->end = line_end(s->end);
                    return -KindFile;
                }
                s->end = after;
                return KindFile;
            }
            s->end = extend_over_slashes(s->end);
            return KindFile;
        case '\\': return -KindWord;
        case ':':
            if (is_lex_digit(cp[1])) return KindTime;
            if (flags == ScanFlagWord) return KindGetWord;
            if (cp[1] == '\'') return -KindWord;
            return word_rules(s, flags, KindGetWord);
        case '\'':
            if (is_lex_digit(cp[1])) return -KindLitWord;
            if (flags == ScanFlagWord) return KindLitWord;
            if ((cp[1] == '+' || cp[1] == '-') && is_lex_digit(cp[2])) return -KindWord;
            if (cp[1] == '\'') return -KindWord;
            return word_rules(s, flags, KindLitWord);
        case '<':
        case '>': return angle_rules(s);
        case '+':
        case '-': {
            if (flags & FlagDollar) return KindMoney;
            if (flags & FlagColon) {
                const uint8_t* colon = find_byte(s->begin, s->end, ':');
                if (colon && colon + 1 != s->end) return KindTime;
            }
            const uint8_t second = cp[1];
            const uint8_t c = cls(second);
            if (c >= LexDigit) return number_rules(s, flags, cp + 1);
            if (c >= LexWord || second == '+' || second == '-' || c < LexSpecial) return word_rules(s, flags, KindWord);
            if (lex_code(second) < SpecialPeriod) return -KindWord;
            // . , # $ after the sign: read on as if it came first
            ++cp;
            first = second;
            continue;
        }
        case '.':
        case ',':
            flags |= first == '.' ? FlagPeriod : FlagComma;
            if (is_lex_digit(cp[1])) return number_rules(s, flags, cp + 1);
            return first == '.' ? word_rules(s, flags, KindWord) : -KindWord;
        case '#': return hash_rules(s);
        case '$': return KindMoney;
        default: return -KindWord;
        }
    }
}

// --- building values --------------------------------------------------------------

// Scripts repeat their words, so the last symbol seen for each of a few
// thousand spelling hashes is kept: a hit costs one hash and one compare
// instead of a symbol-table probe. Symbols never go away, so an entry never
// goes stale.
struct WordCacheEntry {
    uint32_t symbol;
    uint32_t hash;
    Series* spelling;  // headers never move, and spellings are never freed
};
constexpr uint32_t WordCacheSize = 4096;
WordCacheEntry g_word_cache[WordCacheSize];

// A hash of the first and last eight bytes and the length: cheap for any
// word, and a collision only costs a compare and a probe.
uint32_t spelling_hash(const uint8_t* text, size_t length) {
    uint64_t head = 0, tail = 0;
    const size_t n = length < 8 ? length : 8;
    std::memcpy(&head, text, n);
    std::memcpy(&tail, text + length - n, n);
    const uint64_t mixed = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ length;
    return static_cast<uint32_t>(mixed >> 32) ^ static_cast<uint32_t>(mixed);
}

// The cache is 64 KiB, and its entries are spread by hash: the first few
// words would each fault in a page of it. A program that scans little
// (start-up scans a few definitions' specs) interns directly; the cache
// comes into use once this many words have been scanned.
constexpr uint32_t WordCacheAfter = 2048;
uint32_t g_words_uncached = 0;

uint32_t intern_cached(const uint8_t* text, size_t length) {
    if (g_words_uncached < WordCacheAfter) {
        ++g_words_uncached;
        return intern(reinterpret_cast<const char*>(text), length);
    }
    const uint32_t h = spelling_hash(text, length);
    WordCacheEntry& e = g_word_cache[h & (WordCacheSize - 1)];
    if (e.symbol && e.hash == h && e.spelling->tail == length && std::memcmp(e.spelling->data, text, length) == 0)
        return e.symbol;
    const uint32_t sym = intern(reinterpret_cast<const char*>(text), length);
    e = {sym, h, symbol_spelling(sym)};
    return sym;
}

// A word of [type] named by [from, to); false when the name is empty.
bool make_word(ValueCell* cell, uint8_t type, const uint8_t* from, const uint8_t* to) {
    if (to <= from) return false;
    const uint32_t sym = intern_cached(from, static_cast<size_t>(to - from));
    set_unbound_word(cell, type, sym);
    return true;
}

// A series value of [type] holding the bytes [from, to) unchanged.
void make_text_value(ValueCell* cell, uint8_t type, const uint8_t* from, const uint8_t* to) {
    Series* s = make_string(reinterpret_cast<const char*>(from), static_cast<size_t>(to - from));
    set_series(cell, type, s, 0);
}

// Runs a builder that must consume the whole token.
template <typename Builder>
bool build_whole(Builder builder, const uint8_t* from, const uint8_t* to, ValueCell* cell) {
    const uint8_t* after = builder(from, static_cast<size_t>(to - from), cell);
    if (after != to) {
        cell->type = TypeEnd;
        return false;
    }
    return true;
}

}  // namespace

const char* scan_kind_name(int kind) { return kind >= 0 && kind < KindCount ? k_kind_names[kind] : nullptr; }

void init_scan_state(ScanState* state, const uint8_t* text, size_t length) {
    // The tokenizer's only bound is the NUL: without it every read could run off.
    if (text[length] != 0) crash("Scanned text is not NUL-terminated");
    state->begin = text;
    state->end = text;
    state->limit = text + length;
    state->one_value = 0;
    state->line = 1;
    state->line_start = text;
}

namespace {

// Runs once per token, so the tokenizer gets it inlined.
__attribute__((always_inline)) inline uint32_t prescan(ScanState* state) {
    const uint8_t* cp = state->begin;
    while (is_blank(*cp)) ++cp;
    const uint8_t* const begin = cp;
    state->begin = begin;
    uint32_t flags = 0;
    for (;;) {
        const uint8_t c = cls(*cp);
        if (c < LexSpecial) break;
        if (c < LexWord) {
            if (cp != begin) flags |= 1u << (c & 0x1F);
            ++cp;
        } else if (c < LexDigit) {
            flags |= ScanFlagWord;
            ++cp;
            while (cls(*cp) >= LexWord) ++cp;
        } else {
            ++cp;
            while (cls(*cp) >= LexDigit) ++cp;
        }
    }
    state->end = cp == begin ? cp + 1 : cp;
    return flags;
}

}  // namespace

uint32_t prescan_token(ScanState* state) { return prescan(state); }

int next_token(ScanState* state) {
    const uint32_t flags = prescan(state);
    const uint8_t first = *state->begin;
    switch (cls(first) & 0xE0) {
    case LexDelimiter: return delimiter_token(state);
    case LexSpecial: return special_token(state, flags);
    case LexWord: return flags == ScanFlagWord ? KindWord : word_rules(state, flags, KindWord);
    default: return number_rules(state, flags, state->begin);
    }
}

Series* scan_block(ScanState* state, ScanMode mode) {
    if (g_nesting >= NestingLimit) raise(ErrorCode::StackOverflow);
    struct Depth {
        Depth() { ++g_nesting; }
        ~Depth() { --g_nesting; }
    } depth;
    Series* stack = scan_stack();
    StackMark mark(stack);
    const intptr_t marker = state->one_value;
    state->one_value = 0;
    struct MarkerRestore {
        ScanState* s;
        intptr_t v;
        ~MarkerRestore() { s->one_value = v; }
    } marker_restore{state, marker};

    const int32_t start_line = state->line;
    const uint8_t* start_line_start = state->line_start;
    const uint8_t* path_start = state->begin;
    bool pending_line = false;

    for (;;) {
        int kind = next_token(state);
        if (kind == KindEnd) {
            // A NUL inside the text would silently drop the rest: refuse it.
            if (state->begin < state->limit) raise_invalid(state, KindEnd, state->begin, state->begin + 1);
            if (mode == ScanMode::Block || mode == ScanMode::Paren) {
                state->line = start_line;
                state->line_start = start_line_start;
                raise_missing(state, KindEnd, mode == ScanMode::Block ? ']' : ')');
            }
            break;
        }
        if (kind < 0) raise_invalid(state, kind, state->begin, state->end);

        ValueCell cell;
        set_end(&cell);
        const uint8_t* token = state->begin;
        if (kind >= KindWord) {
            ensure_stack_room(stack);
            if (pending_line) {
                cell.flags2 = FlagLineBreak;
                pending_line = false;
            }
        }
        const uint8_t line_flag = cell.flags2;

        if ((kind == KindWord || kind == KindGetWord || kind == KindLitWord) && *state->end == '/' &&
            mode != ScanMode::Path) {
            Series* path = scan_block(state, ScanMode::Path);
            uint8_t type = TypePath;
            if (kind == KindLitWord) {
                type = TypeLitPath;
                ValueCell* head = block_at(path, 0);
                if (head->type == TypeLitWord) head->type = TypeWord;
            } else if (*state->begin == ':') {
                type = TypeSetPath;
                state->begin += 1;
            }
            set_series(&cell, type, path, 0);
            cell.flags2 = line_flag;
            kind = KindPath;
        } else {
            const uint8_t* end = state->end;
            state->begin = end;
            switch (kind) {
            case KindLine:
                state->line_start = state->begin;
                pending_line = true;
                continue;
            case KindBlockEnd:
                if (mode == ScanMode::Block) goto done;
                raise_missing(state, kind, mode == ScanMode::Paren ? ')' : '[');
            case KindParenEnd:
                if (mode == ScanMode::Paren) goto done;
                raise_missing(state, kind, mode == ScanMode::Block ? ']' : '(');
            case KindWord:
                make_word(&cell, TypeWord, token, end);
                break;
            case KindSetWord:
                if (mode == ScanMode::Path) {
                    // The ':' is left for the enclosing loop: it makes the path a set-path.
                    state->begin = state->end = end - 1;
                    make_word(&cell, TypeWord, token, end - 1);
                } else {
                    make_word(&cell, TypeSetWord, token, end - 1);
                }
                break;
            case KindGetWord:
                make_word(&cell, TypeGetWord, token + 1, end);
                break;
            case KindLitWord:
                make_word(&cell, TypeLitWord, token + 1, end);
                break;
            case KindInteger:
                if (*end == '/' && mode != ScanMode::Path) {
                    kind = KindDate;
                    state->begin = state->end = end = extend_over_slashes(end);
                    build_whole(scan_date, token, end, &cell);
                } else {
                    build_whole(scan_integer, token, end, &cell);
                }
                break;
            case KindDecimal: build_whole(scan_decimal, token, end, &cell); break;
            case KindMoney: build_whole(scan_money, token, end, &cell); break;
            case KindChar: build_whole(scan_char, token, end, &cell); break;
            case KindString: build_whole(scan_string, token, end, &cell); break;
            case KindBinary: build_whole(scan_binary, token, end, &cell); break;
            case KindPair: build_whole(scan_pair, token, end, &cell); break;
            case KindTuple: build_whole(scan_tuple, token, end, &cell); break;
            case KindFile: build_whole(scan_file, token, end, &cell); break;
            case KindEmail: build_whole(scan_email, token, end, &cell); break;
            case KindUrl: build_whole(scan_url, token, end, &cell); break;
            case KindTime:
                if (mode == ScanMode::Path && end[-1] == ':') {
                    // The last element of a set-path: a number, which mold
                    // writes as a decimal when it is one (a/1.5: or an
                    // integer too large, a/1E+20:).
                    state->begin = state->end = end - 1;
                    const bool decimal = find_byte(token, end - 1, '.') || find_byte(token, end - 1, 'E') ||
                                         find_byte(token, end - 1, 'e');
                    kind = decimal ? KindDecimal : KindInteger;
                    build_whole(decimal ? scan_decimal : scan_integer, token, end - 1, &cell);
                } else {
                    build_whole(scan_time, token, end, &cell);
                }
                break;
            case KindDate:
                if (*end == '/' && mode != ScanMode::Path) {
                    state->begin = state->end = end = skip_non_delimiters(end + 1);
                }
                build_whole(scan_date, token, end, &cell);
                break;
            case KindBlock:
            case KindParen: {
                Series* inner = scan_block(state, kind == KindBlock ? ScanMode::Block : ScanMode::Paren);
                set_series(&cell, kind == KindBlock ? TypeBlock : TypeParen, inner, 0);
                break;
            }
            case KindIssue:
                // A prefix before the '#' (as in 12#abc) would be dropped.
                if (*token == '#') make_text_value(&cell, TypeIssue, token + 1, end);
                break;
            case KindTag:
                make_text_value(&cell, TypeTag, token + 1, end - 1);
                break;
            case KindRefine:
                make_word(&cell, TypeRefinement, token + 1, end);
                break;
            case KindConstruct: {
                // construct_literal guards [inner] itself where it allocates.
                Series* inner = scan_block(state, ScanMode::Block);
                if (*token != '#' || !construct_literal(&cell, inner)) {
                    set_end(&cell);
                    raise_invalid(state, kind, token, state->begin);
                }
                break;
            }
            default:
                set_none(&cell);
                break;
            }
            if (cell.type == TypeEnd) raise_invalid(state, kind, token, state->end);
            cell.flags2 = line_flag;
        }
        push_value(stack, cell);

        if (mode == ScanMode::Path) {
            if (*state->begin != '/') break;
            state->begin += 1;
            if (cls(*state->begin) < LexSpecial) raise_invalid(state, KindPath, path_start, state->begin);
        }
        if (marker == ScanOneValue) break;
    }
done:
    const uint32_t count = stack->tail - mark.base();
    Series* block = make_block(count);
    std::memcpy(block->data, block_at(stack, mark.base()), static_cast<size_t>(count) * sizeof(ValueCell));
    block->tail = count;
    set_end(block_at(block, count));
    if (pending_line) block_at(block, count)->flags2 = FlagLineBreak;
    return block;
}

ValueCell* scan_text(const uint8_t* text, size_t length, ValueCell* out) {
    ScanState state;
    init_scan_state(&state, text, length);
    Series* block = scan_block(&state, ScanMode::None);
    if (!out) out = result_cell();
    set_series(out, TypeBlock, block, 0);
    return out;
}

ValueCell* scan_text(const char* text, size_t length, ValueCell* out) {
    return scan_text(reinterpret_cast<const uint8_t*>(text), length, out);
}

// --- syntax errors ------------------------------------------------------------

void raise_scan_error(ErrorCode code, const ScanState* state, int kind, const uint8_t* text, size_t length) {
    // Root cells hold each string as soon as it exists: nothing here relies
    // on a guard, and nothing is lost to a collection between allocations.
    if (!g_near) {
        g_near = root_cell();
        g_kind_arg = root_cell();
        g_text_arg = root_cell();
    }
    NearScope scope;

    // "(line N) " and the current line from its first non-blank byte.
    const uint8_t* from = state->line_start;
    while (is_blank(*from)) ++from;
    const uint8_t* to = line_end(from);
    char prefix[32];
    const int n = std::snprintf(prefix, sizeof prefix, "(line %d) ", static_cast<int>(state->line));
    const size_t prefix_length = n > 0 ? static_cast<size_t>(n) : 0;
    const size_t line_length = static_cast<size_t>(to - from);
    Series* near = make_series(prefix_length + line_length + 1, 1);
    std::memcpy(near->data, prefix, prefix_length);
    std::memcpy(near->data + prefix_length, from, line_length);
    near->tail = static_cast<uint32_t>(prefix_length + line_length);
    terminate_series(near);
    set_series(g_near, TypeString, near, 0);

    const char* name = scan_kind_name(kind);
    if (!name) name = "";
    set_series(g_kind_arg, TypeString, make_string(name, std::strlen(name)), 0);
    set_series(g_text_arg, TypeString, make_string(reinterpret_cast<const char*>(text), length), 0);
    raise2(code, g_kind_arg, g_text_arg);
}

const ValueCell* scan_error_near() {
    if (!g_near) return none_cell();
    return g_near;
}

// --- string literals -------------------------------------------------------------

namespace {

struct EscapeName {
    const char* name;
    uint8_t byte;
};
constexpr EscapeName k_escape_names[] = {
    {"line", 10}, {"tab", 9}, {"page", 12}, {"escape", 27}, {"esc", 27}, {"back", 8}, {"del", 127}, {"null", 0},
};

// [cp] is just past "^(". Returns the position after the ')' and sets
// [byte], or null when no name or number closes there.
// The bytes a string literal must look at; every other byte is copied.
constexpr auto k_literal_special = [] {
    std::array<bool, 256> t{};
    for (uint8_t b : {'\0', '^', '\n', '\r', '"', '{', '}'}) t[b] = true;
    return t;
}();

template <typename Get>
const uint8_t* paren_escape(const uint8_t* cp, Get get, uint8_t& byte) {
    for (const EscapeName& e : k_escape_names) {
        const uint8_t* p = cp;
        const char* n = e.name;
        while (*n && lower_case_table[get(p)] == static_cast<uint8_t>(*n)) ++p, ++n;
        if (!*n && get(p) == ')') {
            byte = e.byte;
            return p + 1;
        }
    }
    unsigned value = 0;
    const uint8_t* p = cp;
    int digits = 0;
    while (digits < 4 && hex_digit_value(get(p)) >= 0) {
        value = value * 16 + static_cast<unsigned>(hex_digit_value(get(p)));
        ++p;
        ++digits;
    }
    if (digits > 0 && get(p) == ')') {
        byte = static_cast<uint8_t>(value & 0xFF);
        return p + 1;
    }
    return nullptr;
}

}  // namespace

const uint8_t* scan_string_literal(const uint8_t* src, uint8_t* out, size_t* out_length, ScanState* state) {
    return decode_string_literal(src, nullptr, out, out_length, state);
}

const uint8_t* decode_string_literal(const uint8_t* src, const uint8_t* limit, uint8_t* out, size_t* out_length,
                                     ScanState* state) {
    auto get = [limit](const uint8_t* p) -> uint8_t { return (limit && p >= limit) ? 0 : *p; };
    if (get(src) != '"' && get(src) != '{') return nullptr;
    const bool braces = *src == '{';
    const uint8_t close = braces ? '}' : '"';
    int32_t saved_line = state ? state->line : 0;
    const uint8_t* saved_line_start = state ? state->line_start : nullptr;
    uint8_t* o = out;
    size_t depth = 0;  // brace nesting; a text may hold more than INT_MAX braces
    const uint8_t* cp = src + 1;

    auto new_line = [&](const uint8_t* next_line) {
        if (state) count_line(state, next_line);
    };
    auto fail = [&]() -> const uint8_t* {
        if (state) {
            state->line = saved_line;
            state->line_start = saved_line_start;
        }
        return nullptr;
    };

    for (;;) {
        // Plain bytes in runs; the bound (when there is one) ends a run too.
        const uint8_t* run = cp;
        if (limit) {
            while (cp < limit && !k_literal_special[*cp]) ++cp;
        } else {
            while (!k_literal_special[*cp]) ++cp;
        }
        if (o && cp != run) {
            std::memcpy(o, run, static_cast<size_t>(cp - run));
            o += cp - run;
        }
        uint8_t c = get(cp);
        if (c == 0) return fail();
        if (c == '^') {
            const uint8_t e = get(cp + 1);
            cp += 2;
            switch (e) {
            case 0: return fail();
            case '/': c = '\n'; break;
            case '-': c = '\t'; break;
            case '!': c = 30; break;
            case '^': c = '^'; break;
            case '~': c = 127; break;
            case '(': {
                uint8_t b;
                const uint8_t* after = paren_escape(cp, get, b);
                if (after) {
                    c = b;
                    cp = after;
                } else {
                    c = '(';  // not an escape: the '^' goes, the '(' stays
                }
                break;
            }
            case '\n':
                c = e;
                new_line(cp);
                break;
            case '\r':
                c = e;
                if (get(cp) != '\n') new_line(cp);  // an LF after it counts the line
                break;
            default: {
                const uint8_t u = upper_case_table[e];
                if (u == '@' || (u >= 'A' && u <= 'Z') || u == '[' || u == '\\' || u == ']' || u == '_')
                    c = static_cast<uint8_t>(u - 64);
                else
                    c = e;
                break;
            }
            }
            if (o) *o++ = c;
            continue;
        }
        if (c == '\n' || c == '\r') {
            if (!braces) return fail();
            cp += (c == '\r' && get(cp + 1) == '\n') ? 2 : 1;
            new_line(cp);
            if (o) *o++ = '\n';
            continue;
        }
        if (c == close) {
            if (!braces || depth == 0) break;
            --depth;
        } else if (braces && c == '{') {
            ++depth;
        }
        if (o) *o++ = c;
        ++cp;
    }
    if (o) {
        *o = 0;
        if (out_length) *out_length = static_cast<size_t>(o - out);
    }
    return cp + 1;
}

// --- construct literals ---------------------------------------------------------------

namespace {

// True when [cell] is a word spelled [name], ignoring case.
bool word_is(const ValueCell* cell, const char* name) {
    if (cell->type != TypeWord) return false;
    const size_t n = std::strlen(name);
    if (symbol_length(cell->d1) != n) return false;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(symbol_name(cell->d1));
    for (size_t i = 0; i < n; ++i)
        if (lower_case_table[s[i]] != static_cast<uint8_t>(name[i])) return false;
    return true;
}

// The datatype code a word such as integer! names, or -1.
int datatype_word_code(const ValueCell* cell) {
    if (cell->type != TypeWord) return -1;
    const uint32_t n = symbol_length(cell->d1);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(symbol_name(cell->d1));
    if (n < 2 || s[n - 1] != '!') return -1;
    for (unsigned code = 0; code < TypeCount; ++code) {
        const char* name = type_name(code);
        if (std::strlen(name) != n - 1) continue;
        bool same = true;
        for (uint32_t i = 0; i + 1 < n && same; ++i) same = lower_case_table[s[i]] == static_cast<uint8_t>(name[i]);
        if (same) return static_cast<int>(code);
    }
    return -1;
}

// The index an optional one-based third element asks for; false when it is
// not an integer or lies outside the series.
bool construct_index(const ValueCell* third, const ValueCell* target, uint32_t& index) {
    index = cell_index(target);
    if (third->type == TypeEnd) return true;
    if (third->type != TypeInteger || third[1].type != TypeEnd) return false;
    const int32_t position = cell_int(third);
    const Series* s = cell_series(target);
    if (position < 1 || static_cast<uint32_t>(position) - 1 > s->tail) return false;
    index = static_cast<uint32_t>(position) - 1;
    return true;
}

}  // namespace

bool construct_literal(ValueCell* out, Series* block) {
    const ValueCell* head = block_at(block, 0);
    if (head->type != TypeWord) return false;
    const ValueCell* second = head + 1;  // the end marker when absent
    const bool lone = second->type == TypeEnd;

    if (lone && word_is(head, "none")) { set_none(out); return true; }
    if (lone && word_is(head, "true")) { set_logic(out, true); return true; }
    if (lone && word_is(head, "false")) { set_logic(out, false); return true; }

    const int code = datatype_word_code(head);
    switch (code) {
    case TypeUnset:
        if (!lone) return false;
        set_unset(out);
        return true;
    case TypeNone:
        if (!lone) return false;
        set_none(out);
        return true;
    case TypeDatatype: {
        const int named = datatype_word_code(second);
        if (named < 0 || second[1].type != TypeEnd) return false;
        set_datatype(out, static_cast<unsigned>(named));
        return true;
    }
    case TypeBitset:
        if (second->type != TypeBinary || second[1].type != TypeEnd) return false;
        reset_cell(out, TypeBitset);
        out->d1 = second->d1;
        out->d2 = out->d3 = 0;
        return true;
    case TypeString: case TypeIssue: case TypeBinary: case TypeFile: case TypeEmail: case TypeUrl: case TypeTag:
    case TypeBlock: case TypeParen: case TypePath: case TypeSetPath: case TypeLitPath: {
        const bool strings = is_string_kind(static_cast<unsigned>(code));
        const bool accepted = strings ? (is_string_kind(second->type) && second->type != TypeImage)
                                      : second->type == TypeBlock;
        if (!accepted) {
            // Not a value this type is made from: the construct stays a plain block.
            set_series(out, TypeBlock, block, 0);
            return true;
        }
        uint32_t index;
        if (!construct_index(second + 1, second, index)) return false;
        set_series(out, static_cast<uint8_t>(code), cell_series(second), index);
        return true;
    }
    case TypeHash:
    case TypeList: {
        if (second->type != TypeBlock) return false;
        // Made the way `make` makes them, so the index or the links are
        // built; the construct's block is held while that allocates.
        SeriesGuard guard(block);
        ArgumentWindow window(3, TypeNone);
        Frame frame = window.cells();
        set_datatype(&frame[0], static_cast<unsigned>(code));
        frame[1] = *second;
        ValueCell made = *action_handler(static_cast<unsigned>(code))(frame, ActMake);
        uint32_t index;
        if (!construct_index(second + 1, second, index)) return false;
        if (index > 0) {
            // A list's position is a node, not an offset: step to it.
            frame[0] = made;
            set_integer(&frame[1], static_cast<int32_t>(index));
            made = *action_handler(static_cast<unsigned>(code))(frame, ActSkip);
        }
        *out = made;
        return true;
    }
    case TypeFunction: {
        const ValueCell* body = second + 1;
        if (second->type != TypeBlock || lone || body->type != TypeBlock || body[1].type != TypeEnd) return false;
        if (!words_ready()) return false;  // a scanner running without an interpreter
        // Made in the global context: the body's other words are globals.
        SeriesGuard guard(block);
        bind_block(global_context(), block_at(cell_series(body), cell_index(body)), true);
        text_hooks().make_function(out, cell_series(second), cell_index(second), cell_series(body), cell_index(body));
        return true;
    }
    case TypeObject: {
        if (second->type != TypeBlock || second[1].type != TypeEnd) return false;
        if (!words_ready() || !base_object()) return false;  // a scanner running without an interpreter
        // Words in the fields' values that are not fields are globals.
        SeriesGuard guard(block);
        Series* body = cell_series(second);
        const uint32_t index = cell_index(second);
        bind_block(global_context(), block_at(body, std::min(index, body->tail)), true);
        Context* object = make_object(body, index, nullptr, ObjectMode::Serialized);
        // A method's construct was made before its object: its words that
        // name fields go to the object, its own arguments staying its own.
        Series* values = context_values(object);
        for (uint32_t i = 1; i < values->tail; ++i) {
            const ValueCell* field = block_at(values, i);
            if (field->type != TypeFunction || !field->d3) continue;
            ValueCell* cells = block_at(series_from_handle(field->d3), 0);
            bind_block(object, cells, false);
            if (Context* args = context_from_handle(field->d2)) bind_block(args, cells, false);
        }
        set_object(out, object, body);
        return true;
    }
    // FIXME: struct! needs external structures here; until then that
    // construct is refused as invalid.
    default:
        return false;
    }
}
