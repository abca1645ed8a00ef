// The main native table, in boot order.

#include "natives/natives.h"

namespace {

constexpr NativeFn k_main_natives[] = {
#define X(index, word, name) name,
#include "natives/native_list.h"
#undef X
};

}  // namespace

const NativeFn* main_native_table() { return k_main_natives; }
uint32_t main_native_count() { return sizeof k_main_natives / sizeof k_main_natives[0]; }
