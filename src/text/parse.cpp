// The parse engines: one rule-block walker shared by character input and
// block input, with an item matcher for each.

#include "text/parse.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "base/chars.h"
#include "base/console_sink.h"
#include "base/raise.h"
#include "text/mold.h"
#include "text/text_hooks.h"
#include "text/text_search.h"
#include "values/context.h"
#include "values/signal.h"
#include "values/symbols.h"
#include "values/well_known.h"

namespace {

struct Parser {
    unsigned flags;
    ValueCell* signal;  // a break, return or throw from an action; end otherwise
    bool case_sensitive() const { return flags & ParseCase; }
};

// The input being matched: a series value (its type picks the engine).
struct Input {
    Series* s;
    uint8_t type;
    bool text;  // character input
    uint32_t tail() const { return s->tail; }
};

enum class Keyword { None, Bar, Opt, Any, Some, Skip, To, Thru, End, Into, Copy, Set };

// The control words by canonical symbol, so that telling a rule word from
// a keyword is one index instead of a search of the well-known words.
// Filled when the first parse starts (the well-known words exist by then).
std::vector<Keyword> g_keyword_kinds;

void init_keyword_kinds() {
    const std::pair<Sym, Keyword> words[] = {
        {Sym::Bar, Keyword::Bar},   {Sym::Opt, Keyword::Opt},   {Sym::Any, Keyword::Any},
        {Sym::Some, Keyword::Some}, {Sym::Skip, Keyword::Skip}, {Sym::To, Keyword::To},
        {Sym::Thru, Keyword::Thru}, {Sym::End, Keyword::End},   {Sym::Into, Keyword::Into},
        {Sym::Copy, Keyword::Copy}, {Sym::Set, Keyword::Set},
    };
    for (const auto& w : words) {
        const uint32_t c = well_known(w.first);
        if (c >= g_keyword_kinds.size()) g_keyword_kinds.resize(c + 1, Keyword::None);
        g_keyword_kinds[c] = w.second;
    }
}

[[gnu::always_inline]] inline Keyword keyword_of(const ValueCell* v) {
    if (v->type != TypeWord) return Keyword::None;
    const uint32_t c = canonical(v->d1);
    return c < g_keyword_kinds.size() ? g_keyword_kinds[c] : Keyword::None;
}

bool is_blank(uint8_t c) { return lex_class_table[c] == 0; }

uint32_t skip_blanks(const Input& in, uint32_t index) {
    while (index < in.tail() && is_blank(in.s->data[index])) ++index;
    return index;
}

[[noreturn]] void invalid(const ValueCell* v) { raise1(ErrorCode::InvalidArg, v); }

// A rule word's value (a control word is never looked up).
ValueCell resolve(const ValueCell& item) {
    if (item.type != TypeWord || keyword_of(&item) != Keyword::None) return item;
    return *get_var(&item);
}

void trace_match(const ValueCell* item, const Input& in, uint32_t index) {
    print_formatted("Match: %r", item);
    if (in.text) {
        const uint32_t at = std::min(index, in.tail());
        const uint32_t n = std::min<uint32_t>(60, in.tail() - at);
        std::string text(reinterpret_cast<const char*>(series_unit(in.s, at)), n);
        print_formatted("Input: %s", text.c_str());
    } else if (index < in.tail()) {
        const ValueCell element = *block_at(in.s, index);
        print_formatted("Input: %r", &element);
    } else {
        print_formatted("Input: %s", "end");
    }
}

// --- character input ---------------------------------------------------------

// Prefix match of [n] bytes at [text] against the input at [index].
uint32_t match_text(const Parser& p, const Input& in, uint32_t index, const uint8_t* text, uint32_t n) {
    if (static_cast<uint64_t>(index) + n > in.tail()) return ParseFailed;
    const uint8_t* at = series_unit(in.s, index);
    if (p.case_sensitive()) return std::memcmp(at, text, n) == 0 ? index + n : ParseFailed;
    for (uint32_t i = 0; i < n; ++i)
        if (lower_case_table[at[i]] != lower_case_table[text[i]]) return ParseFailed;
    return index + n;
}

bool same_char(const Parser& p, uint8_t a, uint8_t b) {
    return p.case_sensitive() ? a == b : upper_case_table[a] == upper_case_table[b];
}

// The text a string-kind rule item stands for, formed when it is not plain
// text (an issue, a file, a tag with its brackets). Guarded by the caller.
Series* rule_text(const ValueCell* item, uint32_t* start) {
    if (item->type == TypeString || item->type == TypeBinary || item->type == TypeEmail) {
        Series* s = cell_series(item);
        *start = std::min(cell_index(item), s->tail);
        return s;
    }
    *start = 0;
    return form_value(item, nullptr);
}

uint32_t match_text_value(const Parser& p, const Input& in, uint32_t index, const ValueCell* item) {
    uint32_t start;
    Series* t = rule_text(item, &start);
    SeriesGuard guard(t);
    return match_text(p, in, index, series_unit(t, start), t->tail - start);
}

uint32_t match_string_item(const Parser& p, const Input& in, uint32_t index, const ValueCell* item) {
    const uint32_t tail = in.tail();
    switch (item->type) {
    case TypeChar:
        return index < tail && same_char(p, in.s->data[index], static_cast<uint8_t>(item->d1)) ? index + 1 : ParseFailed;
    case TypeBitset: {
        if (index >= tail) return ParseFailed;
        const uint8_t c = in.s->data[index];
        Series* bits = cell_series(item);
        const uint32_t byte = cell_index(item) + c / 8;
        return byte < bits->tail && (bits->data[byte] & (1u << (c % 8))) ? index + 1 : ParseFailed;
    }
    case TypeString:
    case TypeBinary:
    case TypeEmail:
    case TypeIssue:
    case TypeFile:
    case TypeTag:
        return match_text_value(p, in, index, item);
    case TypeDatatype:
        if (item->d1 != TypeInteger) return index;
        if (index >= tail || !is_lex_digit(in.s->data[index])) return ParseFailed;
        while (index < in.tail() && is_lex_digit(in.s->data[index])) ++index;
        return index;
    default:
        invalid(item);
    }
}

// --- block input -----------------------------------------------------------------

bool element_matches(const Parser& p, const ValueCell* element, const ValueCell* item) {
    if (item->type == TypeDatatype) return type_matches(item->d1, element->type);
    if (item->type == TypeLitWord) return element->type == TypeWord && canonical(element->d1) == canonical(item->d1);
    return text_hooks().compare_values(element, item, p.case_sensitive()) == 0;
}

uint32_t match_block_item(const Parser& p, const Input& in, uint32_t index, const ValueCell* item) {
    if (index >= in.tail()) return ParseFailed;
    const ValueCell element = *block_at(in.s, index);
    return element_matches(p, &element, item) ? index + 1 : ParseFailed;
}

// --- to and thru -----------------------------------------------------------------

uint32_t seek(const Parser& p, const Input& in, uint32_t index, const ValueCell& raw, bool thru) {
    const uint32_t tail = in.tail();
    if (raw.type == TypeInteger) {
        // A position counted from the head, kept within the series.
        int64_t n = static_cast<int64_t>(cell_int(&raw)) - (thru ? 0 : 1);
        n = std::clamp<int64_t>(n, 0, tail);
        return static_cast<uint32_t>(n);
    }
    if (keyword_of(&raw) == Keyword::End) return tail;
    const ValueCell target = resolve(raw);
    if (in.text) {
        if (target.type == TypeChar) {
            for (uint32_t i = index; i < tail; ++i)
                if (same_char(p, in.s->data[i], static_cast<uint8_t>(target.d1))) return thru ? i + 1 : i;
            return ParseFailed;
        }
        if (!is_string_kind(target.type) || target.type == TypeImage) invalid(&raw);
        uint32_t start;
        Series* t = rule_text(&target, &start);
        SeriesGuard guard(t);
        const uint32_t n = t->tail - start;
        if (n == 0) return index <= in.tail() ? index : ParseFailed;
        const int64_t i = search_bytes(in.s->data, index, in.tail(), series_unit(t, start), n,
                                       p.case_sensitive() ? nullptr : lower_case_table);
        if (i < 0) return ParseFailed;
        return thru ? static_cast<uint32_t>(i) + n : static_cast<uint32_t>(i);
    }
    if (target.type == TypeBlock || target.type == TypeParen || target.type == TypeNone) invalid(&raw);
    for (uint32_t i = index; i < in.tail(); ++i) {
        const ValueCell element = *block_at(in.s, i);
        if (element_matches(p, &element, &target)) return thru ? i + 1 : i;
    }
    return ParseFailed;
}

// --- the rule block walk -----------------------------------------------------

uint32_t parse_rules(Parser& p, const Input& in, Series* rules, uint32_t ri, uint32_t index, int depth);

bool signalled(const Parser& p) { return p.signal->type != TypeEnd; }

// Runs a paren action; true when it gave a signal, which stops the match.
bool run_action(Parser& p, const ValueCell* paren) {
    ValueCell* r = text_hooks().do_block(cell_series(paren), cell_index(paren));
    if (is_signal(r)) {
        *p.signal = *r;
        return true;
    }
    return false;
}

// One attempt of [item] (already resolved) at [index].
uint32_t match_once(Parser& p, const Input& in, uint32_t index, const ValueCell& item, int depth) {
    index = std::min(index, in.tail());
    if (*text_hooks().trace) trace_match(&item, in, index);
    switch (item.type) {
    case TypeBlock:
        return parse_rules(p, in, cell_series(&item), cell_index(&item), index, depth + 1);
    case TypeParen:
        if (run_action(p, &item)) return ParseFailed;
        return std::min(index, in.tail());
    case TypeNone:
        return index;
    case TypeWord:
        switch (keyword_of(&item)) {
        case Keyword::Skip: return index < in.tail() ? index + 1 : ParseFailed;
        case Keyword::End: return index >= in.tail() ? index : ParseFailed;
        default: invalid(&item);
        }
    default:
        return in.text ? match_string_item(p, in, index, &item) : match_block_item(p, in, index, &item);
    }
}

uint32_t match_into(Parser& p, const Input& in, uint32_t index, const ValueCell& rules, int depth) {
    if (index >= in.tail()) return ParseFailed;
    ValueCell element = *block_at(in.s, index);
    if (!is_block_kind(element.type)) return ParseFailed;
    // A list's position is a node, not an offset: match a block of its values.
    if (element.type == TypeList) text_hooks().list_values(block_at(in.s, index), &element);
    Series* inner = cell_series(&element);
    SeriesGuard guard(inner);
    const Input sub{inner, element.type, false};
    const uint32_t end = parse_rules(p, sub, cell_series(&rules), cell_index(&rules), cell_index(&element), depth + 1);
    if (end == ParseFailed || end < inner->tail) return ParseFailed;
    return index + 1;
}

// The next alternative after [ri], or rules->tail when there is none.
uint32_t next_alternative(Series* rules, uint32_t ri) {
    for (; ri < rules->tail; ++ri)
        if (keyword_of(block_at(rules, ri)) == Keyword::Bar) return ri + 1;
    return rules->tail + 1;
}

void store_capture(const Input& in, const ValueCell& word, bool copy, uint32_t from, uint32_t to) {
    ValueCell v;
    to = std::min(to, in.tail());
    if (to <= from) {
        set_none(&v);
    } else if (!copy) {
        v = *block_at(in.s, from);
    } else if (in.text) {
        set_series(&v, TypeString, make_string(reinterpret_cast<const char*>(series_unit(in.s, from)), to - from), 0);
    } else {
        set_series(&v, TypeBlock, copy_block(in.s, from, to - from, false), 0);
    }
    set_var(&word, &v);
}

uint32_t parse_rules(Parser& p, const Input& in, Series* rules, uint32_t ri, uint32_t index, int depth) {
    // Nesting is bounded by the stack alone: running out is a clear error
    // (stack overflow), never a silent failure of a rule that would match.
    // Rules can take exponential time (two alternatives that both recurse):
    // each rule block counts as an evaluation step, so Ctrl-C stops them.
    text_hooks().check_stack();
    text_hooks().count_step();
    SeriesGuard guard(rules);
    const uint32_t start = index;
    while (ri < rules->tail) {
        ValueCell item = *block_at(rules, ri++);
        Keyword kw = keyword_of(&item);
        if (kw == Keyword::Bar) return index;

        if (item.type == TypeSetWord) {
            ValueCell at;
            set_series(&at, in.text ? static_cast<uint8_t>(TypeString) : in.type, in.s, std::min(index, in.tail()));
            set_var(&item, &at);
            continue;
        }
        if (item.type == TypeGetWord) {
            const ValueCell* at = get_var(&item);
            if (cell_series(at) != in.s || (in.text ? !is_string_kind(at->type) : !is_block_kind(at->type)))
                invalid(&item);
            index = std::min(cell_index(at), in.tail());
            continue;
        }

        // copy word / set word
        ValueCell capture;
        set_none(&capture);
        bool copying = false;
        bool capturing = false;
        if (kw == Keyword::Copy || kw == Keyword::Set) {
            if (kw == Keyword::Set && in.text) invalid(&item);
            if (ri >= rules->tail || block_at(rules, ri)->type != TypeWord) invalid(&item);
            capture = *block_at(rules, ri++);
            copying = kw == Keyword::Copy;
            capturing = true;
            if (ri >= rules->tail) invalid(&item);
            item = *block_at(rules, ri++);
            kw = keyword_of(&item);
        }

        // repetition
        int64_t min = 1;
        int64_t max = 1;
        if (kw == Keyword::Opt || kw == Keyword::Any || kw == Keyword::Some) {
            min = kw == Keyword::Some ? 1 : 0;
            max = kw == Keyword::Opt ? 1 : INT_MAX;
            if (ri >= rules->tail) invalid(&item);
            item = *block_at(rules, ri++);
        } else if (item.type == TypeInteger) {
            min = max = cell_int(&item);
            if (ri < rules->tail && block_at(rules, ri)->type == TypeInteger) max = cell_int(block_at(rules, ri++));
            if (ri >= rules->tail) invalid(&item);
            item = *block_at(rules, ri++);
        }
        kw = keyword_of(&item);

        // to, thru and into take the value after them
        ValueCell target;
        set_none(&target);
        if (kw == Keyword::To || kw == Keyword::Thru || kw == Keyword::Into) {
            if (ri >= rules->tail) invalid(&item);
            target = *block_at(rules, ri++);
            if (kw == Keyword::Into) {
                if (in.text) invalid(&item);
                target = resolve(target);
                if (target.type != TypeBlock) invalid(&target);
            }
        } else {
            item = resolve(item);
        }
        ValueSave keep_item(&item);
        ValueSave keep_target(&target);

        const bool skipping = in.text && !(p.flags & ParseAll);
        if (skipping) index = skip_blanks(in, index);
        const uint32_t before = index;  // what copy and set capture starts here
        int64_t count = 0;
        while (count < max) {
            // Blanks before an attempt are passed over whether or not it
            // matches, so trailing blanks never keep a rule from the end.
            if (skipping) index = skip_blanks(in, index);
            const uint32_t at = index;
            uint32_t next;
            if (kw == Keyword::To || kw == Keyword::Thru) next = seek(p, in, at, target, kw == Keyword::Thru);
            else if (kw == Keyword::Into) next = match_into(p, in, at, target, depth);
            else next = match_once(p, in, at, item, depth);
            if (signalled(p)) return ParseFailed;
            if (next == ParseFailed) break;
            ++count;
            const bool advanced = next != index;
            index = next;
            // A success that does not move would succeed for ever.
            if (!advanced) {
                count = std::max(count, min);
                break;
            }
        }
        if (count < min) {
            ri = next_alternative(rules, ri);
            if (ri > rules->tail) return ParseFailed;
            if (*text_hooks().trace) {
                ValueCell rest;
                set_series(&rest, TypeBlock, rules, ri);
                print_formatted("recover: %r", &rest);
            }
            index = start;
            continue;
        }
        if (capturing) store_capture(in, capture, copying, before, index);
    }
    return index;
}

}  // namespace

uint32_t parse_series(const ValueCell* input, Series* rules, uint32_t rule_index, unsigned flags, ValueCell* signal) {
    set_end(signal);
    if (g_keyword_kinds.empty()) init_keyword_kinds();
    Parser p{flags, signal};
    Series* s = cell_series(input);
    SeriesGuard guard(s);
    const Input in{s, input->type, is_string_kind(input->type)};
    return parse_rules(p, in, rules, rule_index, std::min(cell_index(input), s->tail), 0);
}
