// The handler of the word kinds (symbol!, word!, set-word!, get-word!,
// lit-word!, refinement!).

#include "types/compare.h"
#include "types/scalar.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

bool any_word(unsigned t) { return t == TypeSymbol || is_word_kind(t); }

// Ordering by name, letter case ignored, whatever the two word kinds.
int compare_names(const ValueCell* a, const ValueCell* b) {
    // Works on copies given one common type, so that the kinds play no part in the order and the
    // arguments keep their own types.
    ValueCell x = *a, y = *b;
    x.type = TypeWord;
    y.type = TypeWord;
    return compare_values(&x, &y, false);
}

ValueCell* word_make(unsigned target, const ValueCell* spec) {
    uint32_t symbol;
    if (is_string_kind(spec->type)) {
        Series* s = cell_series(spec);
        // Refuses an empty string, or one positioned at its end, before anything is interned.
        if (cell_index(spec) >= s->tail) raise(ErrorCode::PastEnd);
        const TextSpan text = text_span(spec);
        symbol = intern(reinterpret_cast<const char*>(text.data), text.length);
    } else if (any_word(spec->type)) {
        // Only the symbol number is taken over; the binding of the source word is not.
        symbol = spec->d1;
    } else {
        expect_types(TypeString, spec->type);
    }
    ValueCell* out = result_cell();
    // A request for a symbol! yields a word! instead.
    set_unbound_word(out, static_cast<uint8_t>(target == TypeSymbol ? static_cast<unsigned>(TypeWord) : target), symbol);
    // With true, a name that has no global slot yet gets one, so the new word leaves here bound.
    bind_word(global_context(), out, true);
    return out;
}

ValueCell* word_handler(Frame frame, unsigned action) {
    const ValueCell* a = frame_arg(frame, 0);
    const ValueCell* b = frame_arg(frame, 1);
    // The first argument is either a datatype, whose d1 holds the target type, or an example value
    // whose own type is the target.
    if (action == ActMake || action == ActTo) return word_make(a->type == TypeDatatype ? a->d1 : a->type, b);
    if (!is_comparison(action)) cannot_use(a->type, action);
    if (!any_word(b->type)) return unequal_result(action);
    switch (action) {
    case ActSameQ:
        // Compares the symbol numbers themselves, not their canonical ones, plus slot, context and
        // bound state. The word kind is not compared.
        return logic_cell(a->d1 == b->d1 && a->d3 == b->d3 && a->d2 == b->d2 &&
                          (a->flags1 & FlagUnbound) == (b->flags1 & FlagUnbound));
    case ActEqualQ:
        return logic_cell(canonical(a->d1) == canonical(b->d1));
    case ActNotEqualQ:
        return logic_cell(canonical(a->d1) != canonical(b->d1));
    case ActStrictEqualQ:
        // Unlike equal?, this also requires the same word kind; the binding is ignored by both.
        return logic_cell(a->type == b->type && canonical(a->d1) == canonical(b->d1));
    case ActStrictNotEqualQ:
        return logic_cell(!(a->type == b->type && canonical(a->d1) == canonical(b->d1)));
    default:
        return comparison_result(action, compare_names(a, b));
    }
}

}  // namespace

void register_word_handler() {
    set_action_handler(TypeSymbol, word_handler);
    // Relies on the word datatypes being numbered consecutively from TypeWord to TypeRefinement.
    for (unsigned t = TypeWord; t <= TypeRefinement; ++t) set_action_handler(t, word_handler);
}
