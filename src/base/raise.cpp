/*
 * Raises errors by number: the public functions pack their cells into an array, and raise_with
 * gives it to the installed recorder before throwing RaisedError. The exception is empty, so a
 * handler must get the details from what the recorder kept.
 */
#include "base/raise.h"

#include "base/fatal.h"

namespace {

RaiseRecorder g_recorder = nullptr;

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
    if (!g_recorder) crash("Error %d during start-up", static_cast<int>(code));
    g_recorder(static_cast<int>(code), args, count);
    throw RaisedError{};
}

}  // namespace

const char* error_id(int code) {
    // A linear search, so the rows need no order. A number without a row gives null.
    for (const auto& e : k_error_names)
        if (e.number == code) return e.id;
    return nullptr;
}

void set_raise_recorder(RaiseRecorder recorder) { g_recorder = recorder; }

void raise(ErrorCode code) { raise_with(code, nullptr, 0); }

void raise1(ErrorCode code, const ValueCell* arg1) {
    // This array dies when the throw unwinds, so a recorder must not keep a pointer to it.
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
