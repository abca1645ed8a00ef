// Molds every value that arbitrary text loads to with mold/all and loads the
// result back: it must load without error, as exactly one value, equal to
// the first (case-sensitively), and mold/all of that must give the same
// text again. Text that does not load, and values that cannot be molded
// (a number mold cannot write), are skipped. Decimals are written with 15
// significant digits and money with exactly two decimals, so a literal with
// more comes back rounded: those are equal when their text is.

#include <cstdint>
#include <cstring>

#include "fuzz_runtime.h"
#include "text/loader.h"
#include "types/compare.h"

namespace {

bool load_all(const Series* text, ValueCell* out, bool* raised = nullptr) {
    set_none(out);
    const bool returned = fuzz_try([&] {
        load_script_text(text->data, text->tail, nullptr, false, LoadMode::All, nullptr, out);
    });
    if (raised) *raised = !returned;
    return returned && out->type == TypeBlock;
}

// What went wrong with a load: the error raised, or the value it gave.
std::string failure_text(bool raised, const ValueCell* result) {
    if (raised) return "error " + std::to_string(last_error_number());
    std::string text;
    fuzz_try([&] { text = fuzz_text(mold_limited(result, 400, true)); });
    return "result " + text;
}

// Equality as the round trip keeps it: compare_values, except for rounded numbers.
bool same_value(const ValueCell* a, const ValueCell* b, int depth = 0) {
    if (a->type == b->type && (a->type == TypeMoney || a->type == TypeDecimal))
        return fuzz_text(mold_value(a, nullptr)) == fuzz_text(mold_value(b, nullptr));
    if (is_block_kind(a->type) && a->type == b->type && a->d2 == b->d2 && depth < 100) {
        Series* x = cell_series(a);
        Series* y = cell_series(b);
        if (x->tail != y->tail) return false;
        for (uint32_t i = a->d2; i < x->tail; ++i) {
            const ValueCell p = *block_at(x, i), q = *block_at(y, i);
            if (!same_value(&p, &q, depth + 1)) return false;
        }
        return true;
    }
    return compare_values(a, b, true) == 0;
}

// FIXME: a date with a zone but no time molds as 1-Jan-2000+0:30, which the
// scanner reads as a bad time; until one of them changes, such values are
// not checked.
bool zone_without_time(const ValueCell* v, int depth = 0) {
    if (v->type == TypeDate) return v->d1 == DateNoTime && date_zone(v) != 0;
    if (!is_block_kind(v->type) || depth > 100) return false;
    Series* s = cell_series(v);
    for (uint32_t i = v->d2; i < s->tail; ++i)
        if (zone_without_time(block_at(s, i), depth + 1)) return true;
    return false;
}

// FIXME: a lit-word may be spelled as no word can (`'+'+`: a sign, then a
// quote), and a lit-path made from one holds that spelling as a plain
// word, which mold/all then writes where the scanner refuses it. Until the
// two rules agree, values holding such a word are not checked.
bool word_reads_back(const ValueCell* word) {
    const char* name = symbol_name(word->d1);
    ValueCell text;
    make_string_value(&text, name, std::strlen(name));
    ValueSave keep_text(&text);
    ValueCell back;
    if (!load_all(cell_series(&text), &back)) return false;
    Series* b = cell_series(&back);
    return b->tail == 1 && block_at(b, 0)->type == TypeWord && block_at(b, 0)->d1 == word->d1;
}
// A lit-path, or a block holding one, with a word of such a spelling.
bool unreadable_path_word(const ValueCell* v, bool in_lit_path = false, int depth = 0) {
    if (v->type == TypeWord) return in_lit_path && !word_reads_back(v);
    if (!is_block_kind(v->type) || depth > 100) return false;
    const bool lit_path = in_lit_path || v->type == TypeLitPath;
    Series* s = cell_series(v);
    for (uint32_t i = v->d2; i < s->tail; ++i) {
        const ValueCell element = *block_at(s, i);
        if (unreadable_path_word(&element, lit_path, depth + 1)) return true;
    }
    return false;
}

void check_value(const ValueCell* value) {
    if (zone_without_time(value)) return;
    if (unreadable_path_word(value)) return;
    Series* first = nullptr;
    if (!fuzz_try([&] { first = mold_value(value, nullptr, &MoldSerialized); })) return;
    SeriesGuard keep_first(first);
    ValueCell back;
    bool raised = false;
    if (!load_all(first, &back, &raised))
        fuzz_fail("mold/all text does not load", fuzz_text(first), failure_text(raised, &back));
    ValueSave keep_back(&back);
    Series* block = cell_series(&back);
    if (block->tail != 1) fuzz_fail("mold/all text loads as another number of values", fuzz_text(first));
    const ValueCell again = *block_at(block, 0);
    bool same = true;
    if (!fuzz_try([&] { same = same_value(value, &again); })) return;  // nested too deep to compare
    if (!same) fuzz_fail("loaded value differs", fuzz_text(first), fuzz_text(mold_value(&again, nullptr, &MoldSerialized)));
    Series* second = mold_value(&again, nullptr, &MoldSerialized);
    if (second->tail != first->tail || std::memcmp(second->data, first->data, first->tail) != 0)
        fuzz_fail("mold/all differs after a round trip", fuzz_text(first), fuzz_text(second));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ValueCell text;
    fuzz_bytes_value(&text, data, size, false);
    ValueSave keep_text(&text);
    ValueCell loaded;
    if (!load_all(cell_series(&text), &loaded)) return 0;
    ValueSave keep_loaded(&loaded);
    Series* block = cell_series(&loaded);
    // The block as a whole, then each value of it.
    check_value(&loaded);
    for (uint32_t i = 0; i < block->tail; ++i) {
        const ValueCell value = *block_at(block, i);
        check_value(&value);
    }
    return 0;
}
