#pragma once
// Evaluating source text in unit tests: the interpreter is built once per
// process, each call scans, binds and runs its text and returns the result
// molded, or the error as "error <number>".

#include <string>

#include "boot/boot.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "text/mold.h"
#include "text/scanner.h"
#include "values/context.h"

inline std::string eval_text(const std::string& source) {
    boot_interpreter();
    const CatchPoint cp;
    try {
        ValueCell block = *scan_text(source.data(), source.size());
        ValueSave keep(&block);
        Series* b = cell_series(&block);
        bind_block(global_context(), block_at(b, 0), true);
        ValueCell result = *do_block(b, 0);
        ValueSave keep_result(&result);
        if (result.type == TypeError) return "signal " + std::to_string(result.d3);
        Series* text = mold_limited(&result, 0, true);
        return std::string(reinterpret_cast<char*>(text->data), text->tail);
    } catch (const RaisedError&) {
        cp.restore();
        return "error " + std::to_string(last_error_number());
    }
}
