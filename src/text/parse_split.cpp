// Split mode of parse: fields between delimiter characters, with quoted
// fields kept whole.

#include <string>
#include <vector>

#include "base/chars.h"
#include "text/parse.h"
#include "values/series.h"

namespace {

bool is_blank(uint8_t c) { return lex_class_table[c] == 0; }
bool is_space(uint8_t c) { return is_blank(c) || c == '\n' || c == '\r'; }

}  // namespace

Series* split_text(const ValueCell* input, const uint8_t* delimiters, size_t delimiter_count, unsigned flags) {
    bool delimiter[256] = {};
    for (size_t i = 0; i < delimiter_count; ++i) delimiter[delimiters[i]] = true;
    const bool all = flags & ParseAll;

    // The fields are collected first: the text must not move under us, and
    // making the strings may collect.
    std::vector<std::string> fields;
    {
        Series* s = cell_series(input);
        const uint8_t* p = s->data;
        uint32_t i = cell_index(input);
        const uint32_t tail = s->tail;
        while (i < tail) {
            if (!all) {
                while (i < tail && is_space(p[i])) ++i;
                if (i >= tail) break;
            }
            std::string field;
            if (p[i] == '"') {
                ++i;
                while (i < tail && p[i] != '"') field.push_back(static_cast<char>(p[i++]));
                if (i < tail) ++i;  // the closing quote
                if (i < tail && delimiter[p[i]]) ++i;
            } else {
                while (i < tail && !delimiter[p[i]] && (all || !is_space(p[i]))) field.push_back(static_cast<char>(p[i++]));
                if (i < tail) ++i;  // the one character that ended the field
            }
            fields.push_back(std::move(field));
        }
    }
    Series* out = make_block(fields.size());
    SeriesGuard guard(out);
    for (const std::string& f : fields) {
        Series* field = make_string(f.data(), f.size());
        SeriesGuard guard_field(field);
        ValueCell v;
        set_series(&v, TypeString, field, 0);
        *append_value(out) = v;
    }
    return out;
}
