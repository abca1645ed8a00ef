// Runs parse with rules taken from the input over data taken from the input.
//
// Input layout: the first byte chooses the refinements (bit 0 /all, bit 1
// /case) and the kind of data (bits 2-3: string, binary, a block scanned
// from the data, or the rules text itself as split delimiters); the rest is
// the rules text, a NUL byte, then the data.
//
// The rules are scanned and their parens removed, since a paren runs any
// code and this target is about the dialect. When the rules begin with a
// block, that block is the rule and what follows it are named sub-rules
// (`name: [...]` pairs), bound in a fresh object together with the rule, so
// rules can call and recurse into each other, and set-words and `set`/`copy`
// write only that object. Other words stay unbound. A parse error is an
// expected result, and so are rules that take exponential time: they are
// halted after a while, as Ctrl-C halts them at the console. A crash or a
// sanitizer report is a fault.

#include <cstdint>
#include <cstring>

#include "fuzz_runtime.h"

namespace {

ValueCell* g_calls[4] = {};

void remove_parens(Series* block) {
    for (uint32_t i = 0; i < block->tail;) {
        ValueCell* cell = block_at(block, i);
        if (cell->type == TypeParen) {
            remove_units(block, i, 1);
            continue;
        }
        if (cell->type == TypeBlock) remove_parens(cell_series(cell));
        ++i;
    }
}

bool scan(const uint8_t* text, size_t size, ValueCell* out) {
    ValueCell holder;
    fuzz_bytes_value(&holder, text, size, false);
    ValueSave keep(&holder);
    return fuzz_try([&] { *out = *scan_text(cell_series(&holder)->data, size); });
}

// The rule to run, with its named sub-rules bound in an object of their own.
bool make_rules(const uint8_t* text, size_t size, ValueCell* rule) {
    ValueCell whole;
    if (!scan(text, size, &whole)) return false;
    ValueSave keep(&whole);
    Series* block = cell_series(&whole);
    remove_parens(block);
    if (block->tail == 0 || block_at(block, 0)->type != TypeBlock) {
        *rule = whole;
        return true;
    }
    *rule = *block_at(block, 0);
    return fuzz_try([&] {
        Context* names = make_object(block, 1, nullptr, ObjectMode::Construct);
        bind_block(names, block_at(block, 0), false);
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_boot();
    g_calls[0] = fuzz_prepare("error? try [parse fuzz-input fuzz-rules]");
    g_calls[1] = fuzz_prepare("error? try [parse/all fuzz-input fuzz-rules]");
    g_calls[2] = fuzz_prepare("error? try [parse/case fuzz-input fuzz-rules]");
    g_calls[3] = fuzz_prepare("error? try [parse/all/case fuzz-input fuzz-rules]");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const unsigned choice = data[0];
    const uint8_t* rules_text = data + 1;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(rules_text, 0, size - 1));
    const size_t rules_size = nul ? static_cast<size_t>(nul - rules_text) : size - 1;
    const uint8_t* input_text = nul ? nul + 1 : data + size;
    const size_t input_size = static_cast<size_t>(data + size - input_text);

    ValueCell rules, input;
    set_none(&input);
    ValueSave keep_input(&input);
    const unsigned kind = (choice >> 2) & 3;
    if (kind == 3) {
        fuzz_bytes_value(&rules, rules_text, rules_size, false);
    } else if (!make_rules(rules_text, rules_size, &rules)) {
        return 0;
    }
    ValueSave keep_rules(&rules);
    if (kind == 2) {
        if (!scan(input_text, input_size, &input)) return 0;
    } else {
        fuzz_bytes_value(&input, input_text, input_size, kind == 1);
    }
    fuzz_set_global("fuzz-input", &input);
    fuzz_set_global("fuzz-rules", &rules);
    fuzz_begin_input();
    fuzz_try([&] { do_block(cell_series(g_calls[choice & 3]), 0); });
    return 0;
}
