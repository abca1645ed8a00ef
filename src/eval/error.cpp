#include "eval/error.h"

#include "boot/fatal.h"

namespace {

ErrorBuilder g_builder = nullptr;
ValueCell* g_last_error = nullptr;
ValueCell* g_last_args[3] = {nullptr, nullptr, nullptr};

struct ErrorName {
    int number;
    const char* id;
};
constexpr ErrorName k_error_names[] = {
#define KESTO_ERROR_ROW(number, name, id) {number, id},
    KESTO_ERROR_CODES(KESTO_ERROR_ROW)
#undef KESTO_ERROR_ROW
};

[[noreturn]] void raise_with(ErrorCode code, const ValueCell* const* args, unsigned count) {
    if (!g_last_error) crash("Error %d during start-up", static_cast<int>(code));
    for (unsigned i = 0; i < 3; ++i) {
        if (i < count && args[i]) *g_last_args[i] = *args[i];
        else set_unset(g_last_args[i]);
    }
    if (g_builder) {
        // The builder allocates, so hand it the root copies, not the
        // caller's cells, which may sit in a series that moves.
        const ValueCell* copies[3] = {g_last_args[0], g_last_args[1], g_last_args[2]};
        g_builder(static_cast<int>(code), copies, count, g_last_error);
    } else {
        reset_cell(g_last_error, TypeError);
        g_last_error->d1 = g_last_error->d2 = 0;
        g_last_error->d3 = static_cast<uint32_t>(code);
    }
    throw RaisedError{};
}

}  // namespace

const char* error_id(int code) {
    for (const auto& e : k_error_names)
        if (e.number == code) return e.id;
    return nullptr;
}

void set_error_builder(ErrorBuilder builder) { g_builder = builder; }
bool error_builder_ready() { return g_builder != nullptr; }

void init_error_cells() {
    g_last_error = root_cell();
    for (auto& a : g_last_args) a = root_cell();
}

void raise(ErrorCode code) { raise_with(code, nullptr, 0); }

void raise1(ErrorCode code, const ValueCell* arg1) {
    const ValueCell* args[] = {arg1};
    raise_with(code, args, 1);
}

void raise2(ErrorCode code, const ValueCell* arg1, const ValueCell* arg2) {
    const ValueCell* args[] = {arg1, arg2};
    raise_with(code, args, 2);
}

void raise3(ErrorCode code, const ValueCell* arg1, const ValueCell* arg2, const ValueCell* arg3) {
    const ValueCell* args[] = {arg1, arg2, arg3};
    raise_with(code, args, 3);
}

void raise_error(const ValueCell* error) {
    if (!g_last_error) crash("Error %d during start-up", static_cast<int>(error->d3));
    *g_last_error = *error;
    throw RaisedError{};
}

ValueCell* last_error_cell() { return g_last_error; }
int last_error_number() { return g_last_error ? static_cast<int>(g_last_error->d3) : 0; }
const ValueCell* last_error_arg(unsigned index) { return index < 3 ? g_last_args[index] : nullptr; }

CatchPoint::CatchPoint()
    : m_tops(guard_tops()), m_frames(object_frame_depth()), m_current(g_eval.current), m_trace_depth(g_eval.trace_depth) {
    if (g_eval.where) m_where = *g_eval.where;
    else set_none(&m_where);
}

void CatchPoint::restore() const {
    restore_guard_tops(m_tops);
    unwind_object_frames(m_frames);
    g_eval.current = m_current;
    if (g_eval.where) *g_eval.where = m_where;
    g_eval.trace_depth = m_trace_depth;
}
