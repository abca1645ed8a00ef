/*
 * Turns script text into blocks of values, splits markup into strings and tags, and moves whole
 * files and URLs in and out. A load runs one ScanState through three steps: the header search
 * leaves it just past the header's "[", the header scan moves it on, and the body scan takes up
 * from there. Between the last two, the header becomes an object whose Needs can stop the load
 * with an error value. Reading and writing go through two replaceable function pointers, with
 * evaluated natives standing in while a pointer is null.
 */
#include "text/loader.h"

#include <cstring>
#include <optional>

#include "base/chars.h"
#include "base/error_codes.h"
#include "text/text_hooks.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"
#include "values/system.h"

namespace {

constexpr char Keyword[] = "kesto";
constexpr size_t KeywordLength = 5;

// The header search tests for NUL and line ends before it calls this, so their class does not
// matter there.
bool is_blank(uint8_t b) { return lex_class_table[b] == 0; }

// A NUL fails the match before the next byte is read, so a text that ends in mid-word is never
// read past its terminator. What follows the keyword is left for the caller to judge.
bool keyword_at(const uint8_t* p) {
    for (size_t i = 0; i < KeywordLength; ++i)
        if (!p[i] || lower_case_table[p[i]] != static_cast<uint8_t>(Keyword[i])) return false;
    return true;
}

// Steps past the rest of the line and its line end (CR LF counts once).
const uint8_t* skip_line(const uint8_t* p, int32_t& line) {
    while (*p && *p != '\n' && *p != '\r') ++p;
    // Stays on the NUL, so the caller's loop sees it and ends.
    if (!*p) return p;
    if (*p == '\r' && p[1] == '\n') ++p;
    ++line;
    return p + 1;
}

Context* script_prototype() {
    ValueCell* standard = system_field(SysStandard, "script");
    if (standard && standard->type == TypeObject) return cell_context(standard);
    return nullptr;
}

bool text_is(const ValueCell* word, const char* text) {
    const char* name = symbol_name(word->d1);
    const size_t n = std::strlen(text);
    if (symbol_length(word->d1) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lower_case_table[static_cast<uint8_t>(name[i])] != lower_case_table[static_cast<uint8_t>(text[i])])
            return false;
    return true;
}

Context* component_header(const ValueCell* word) { return text_hooks().find_component(word); }

const ValueCell* running_version() {
    const ValueCell* v = system_slot(SysVersion);
    return v && v->type == TypeTuple ? v : nullptr;
}

// With no known version the answer is false, so a requirement then counts as met.
bool version_lower(const ValueCell* have, const ValueCell* want) {
    return have && text_hooks().compare_values(have, want, true) < 0;
}

ValueCell* needs_error(const ValueCell* arg1, const ValueCell* arg2, ValueCell* out) {
    text_hooks().make_error_args(324, arg1, arg2, out);
    return out;
}

}  // namespace

// Remembers the latest "[" and keyword while passing blanks, line ends and comments, and succeeds
// at a "[" that follows a keyword. In "[KESTO [a: 1] b]" the bracket is at 0, the keyword at 1 and
// the header's own "[" at 7, so the state moves to 8 and the result is -1.
int find_script_header(ScanState* state, const uint8_t** keyword_out, const uint8_t** bracket_out) {
    const uint8_t* p = state->begin;
    int32_t line = state->line;
    const uint8_t* keyword = nullptr;
    const uint8_t* bracket = nullptr;
    for (;;) {
        const uint8_t b = *p;
        // The state is still untouched here, so load_script_text can scan the whole text as a body
        // when no header is required.
        if (b == 0) return 0;
        if (b == '\n' || b == '\r') {
            if (b == '\r' && p[1] == '\n') ++p;
            ++p;
            ++line;
            continue;
        }
        if (is_blank(b)) {
            ++p;
            continue;
        }
        if (b == '[') {
            if (keyword) {
                state->begin = p + 1;
                state->line = line;
                if (keyword_out) *keyword_out = keyword;
                if (bracket_out) *bracket_out = bracket;
                return bracket ? -1 : 1;
            }
            bracket = p++;
            continue;
        }
        if (lower_case_table[b] == 'k') {
            if (keyword_at(p)) {
                keyword = p;
                p += KeywordLength;
                continue;
            }
            bracket = nullptr;
            p = skip_line(p, line);
            continue;
        }
        if (b == ';') {
            p = skip_line(p, line);
            continue;
        }
        // Other text breaks the sequence, and the rest of its line is passed over, so a keyword
        // later on that line is not found.
        keyword = nullptr;
        bracket = nullptr;
        p = skip_line(p, line);
    }
}

int64_t script_header_offset(const uint8_t* text, size_t length) {
    ScanState state;
    init_scan_state(&state, text, length);
    const uint8_t* keyword = nullptr;
    const uint8_t* bracket = nullptr;
    const int found = find_script_header(&state, &keyword, &bracket);
    if (found == 0) return -1;
    return (found < 0 ? bracket : keyword) - text;
}

// Stops at the first requirement that fails. In a block, a bare tuple is tested against the
// running version, while a tuple after a found component or Voze belongs to that word. A value
// that is neither word nor block asks for nothing.
ValueCell* check_needs(const ValueCell* needs, ValueCell* out) {
    if (needs->type == TypeWord) {
        if (component_header(needs) || text_is(needs, "ORVA") || text_is(needs, "Voze")) return nullptr;
        return needs_error(needs, nullptr, out);
    }
    if (needs->type != TypeBlock) return nullptr;
    Series* b = cell_series(needs);
    for (uint32_t i = cell_index(needs); i < b->tail; ++i) {
        const ValueCell v = *block_at(b, i);
        const ValueCell* next = i + 1 < b->tail ? block_at(b, i + 1) : nullptr;
        if (v.type == TypeTuple) {
            if (version_lower(running_version(), &v)) return needs_error(&v, nullptr, out);
            continue;
        }
        if (v.type != TypeWord) continue;
        if (text_is(&v, "ORVA")) continue;
        if (Context* header = component_header(&v)) {
            const ValueCell* version = block_at(context_values(header), ScriptVersion);
            if (next && next->type == TypeTuple && version->type == TypeTuple) {
                if (version_lower(version, next)) return needs_error(&v, next, out);
                // Consumes the tuple just compared; the next pass would otherwise test it as a
                // bare version against the running one.
                ++i;
            }
            continue;
        }
        if (!text_is(&v, "Voze")) return needs_error(&v, nullptr, out);
        if (next && next->type == TypeTuple) {
            if (version_lower(running_version(), next)) return needs_error(&v, next, out);
            ++i;
        }
    }
    return nullptr;
}

// Next and All skip the header step altogether: a header is then scanned as ordinary values, and
// neither header_required nor Needs has an effect.
ValueCell* load_script_text(const uint8_t* text, size_t length, ValueCell* header, bool header_required, LoadMode mode,
                            int64_t* out_offset, ValueCell* out) {
    ScanState state;
    init_scan_state(&state, text, length);
    bool embedded = false;
    bool have_header = false;
    std::optional<ValueSave> keep_header;
    if (mode != LoadMode::Next && mode != LoadMode::All) {
        const int found = find_script_header(&state);
        if (found != 0) {
            have_header = true;
            embedded = found < 0;
            Series* block = scan_block(&state, ScanMode::Block);
            SeriesGuard guard(block);
            bind_block(global_context(), block_at(block, 0), true);
            Context* object = make_object(block, 0, script_prototype(), ObjectMode::Construct);
            ValueCell made;
            set_object(&made, object, block);
            // Handed over before the Needs check, so the caller has the header even when that
            // check fails.
            if (header) *header = made;
            // Kept to the end: the body's scan below allocates too.
            keep_header.emplace(&made);
            // Fields are read by position, so the object must be long enough: slot 10 needs a tail
            // of at least 11.
            Series* fields = context_values(object);
            if (fields->tail > ScriptNeeds) {
                const ValueCell needs = *block_at(fields, ScriptNeeds);
                if (check_needs(&needs, out)) return out;
            }
            if (fields->tail > ScriptContent) {
                ValueCell* content = block_at(fields, ScriptContent);
                // A Content of true is replaced by the entire source text, header included.
                if (content->type == TypeLogic && content->d1) {
                    ValueCell whole;
                    // This allocates, so the slot is looked up again afterwards through the saved
                    // header instead of through the earlier pointer.
                    make_string_value(&whole, reinterpret_cast<const char*>(text), length);
                    *block_at(context_values(cell_context(keep_header->get())), ScriptContent) = whole;
                }
            }
        } else if (header_required) {
            text_hooks().make_error_args(202, nullptr, nullptr, out);
            return out;
        }
    }
    // The body is not scanned in this mode; the offset tells the caller where it starts, or is 0
    // without a header.
    if (mode == LoadMode::NextHeader) {
        if (out_offset) *out_offset = have_header ? state.begin - text : 0;
        set_series(out, TypeBlock, make_block(0), 0);
        return out;
    }
    if (mode == LoadMode::Next) state.one_value = ScanOneValue;
    // An embedded script's body lies inside the outer "[", so it is scanned as a block and ends at
    // the matching "]".
    Series* body = scan_block(&state, embedded ? ScanMode::Block : ScanMode::None);
    if (out_offset) *out_offset = (mode == LoadMode::All || body->tail == 0) ? 0 : state.begin - text;
    // The flag sits on the end cell, where mold looks for it to put the closing bracket on a new
    // line.
    block_at(body, body->tail)->flags2 |= FlagLineBreak;
    set_series(out, TypeBlock, body, 0);
    return out;
}

// [pending] marks the start of text not yet emitted. For "a<b>c" the "<" at 1 emits "a", the ">"
// at 3 emits the tag "b", and "c" follows after the loop. A "<" not followed by a word character
// or "/" stays in the text.
ValueCell* split_markup(const uint8_t* text, size_t length, ValueCell* out) {
    Series* block = make_block(0);
    SeriesGuard guard(block);
    const uint8_t* end = text + length;
    const uint8_t* pending = text;
    auto emit = [&](uint8_t type, const uint8_t* from, const uint8_t* to) {
        // Adjacent tags leave no empty string between them.
        if (to <= from) return;
        Series* s = make_string(reinterpret_cast<const char*>(from), static_cast<size_t>(to - from));
        // Holds the new string while append_value may allocate.
        SeriesGuard g(s);
        set_series(append_value(block), type, s, 0);
    };
    const uint8_t* p = text;
    while (p < end) {
        if (*p != '<' || p + 1 >= end || !(lex_class(p[1]) == LexWord || p[1] == '/')) {
            ++p;
            continue;
        }
        emit(TypeString, pending, p);
        const uint8_t* tag = p + 1;
        const uint8_t* close = nullptr;
        // Comments run to the first "-->", so quotes and a lone ">" inside do not end them: "<!--
        // a>b -->" gives the tag "!-- a>b --".
        if (end - p >= 8 && std::memcmp(tag, "!--", 3) == 0) {
            for (const uint8_t* q = tag + 3; q + 3 <= end; ++q)
                if (std::memcmp(q, "-->", 3) == 0) {
                    close = q + 2;  // the tag keeps the "--" before ">"
                    break;
                }
        } else {
            // A ">" inside quotes does not close the tag, and the other kind of quote is plain
            // text there: <a t="x>y"> is one tag.
            uint8_t quote = 0;
            for (const uint8_t* q = tag; q < end; ++q) {
                if (quote) {
                    if (*q == quote) quote = 0;
                } else if (*q == '"' || *q == '\'') {
                    quote = *q;
                } else if (*q == '>') {
                    close = q;
                    break;
                }
            }
        }
        if (!close) {
            // Unclosed at the end of the text: the rest, without its "<", is
            // the last string.
            emit(TypeString, tag, end);
            // Leaves the emit after the loop nothing to add, or the rest would appear twice.
            pending = end;
            p = end;
            break;
        }
        emit(TypeTag, tag, close);
        p = close + 1;
        pending = p;
    }
    emit(TypeString, pending, end);
    set_series(out, TypeBlock, block, 0);
    return out;
}

namespace {
ResourceReader g_reader = nullptr;
ResourceWriter g_writer = nullptr;

// Without a dedicated reader or writer, whole files and URLs go through
// the `read` and `write` natives, with their security checks.
ValueCell* call_port_native(const char* head, const ValueCell* first, const ValueCell* second, ValueCell* out) {
    // The head is scanned into a block and the arguments are appended as cells, which spares
    // writing them out as source text and scanning them back.
    ValueCell code = *scan_text(head, std::strlen(head));
    ValueSave keep(&code);
    Series* b = cell_series(&code);
    *append_value(b) = *first;
    if (second) *append_value(b) = *second;
    // The scanned words need their global binding before the block is evaluated.
    bind_block(global_context(), block_at(b, 0), true);
    *out = *text_hooks().do_block(b, 0);
    return out;
}

ValueCell* default_reader(const ValueCell* source, bool as_text, ValueCell* out) {
    return call_port_native(as_text ? "read" : "read/binary", source, nullptr, out);
}

void default_writer(const ValueCell* where, const uint8_t* bytes, size_t length, bool binary) {
    ValueCell data;
    make_string_value(&data, reinterpret_cast<const char*>(bytes), length);
    // The bytes are the same for both types, so changing the type is enough.
    if (binary) data.type = TypeBinary;
    ValueSave keep(&data);
    ValueCell ignored;
    call_port_native(binary ? "write/binary" : "write", where, keep.get(), &ignored);
}
}  // namespace

// Each pointer is independent: a null one puts the native back for that direction alone.
void set_resource_io(ResourceReader reader, ResourceWriter writer) {
    g_reader = reader;
    g_writer = writer;
}

ValueCell* read_resource(const ValueCell* source, bool as_text, ValueCell* out) {
    return (g_reader ? g_reader : default_reader)(source, as_text, out);
}

void write_resource(const ValueCell* where, const uint8_t* bytes, size_t length, bool binary) {
    (g_writer ? g_writer : default_writer)(where, bytes, length, binary);
}
