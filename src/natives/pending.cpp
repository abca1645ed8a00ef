// Natives of the main table that are not built yet. Each raises
// feature-na ("Feature not available in this KESTO") naming itself, so a
// script gets a clear error. Building a native means deleting its line
// here (the linker then insists on the real one).

#include "eval/error.h"
#include "natives/natives.h"
#include "values/symbols.h"

namespace {

[[noreturn]] void not_built(const char* word) {
    ValueCell name;
    set_unbound_word(&name, TypeWord, intern(word));
    raise1(ErrorCode::FeatureNa, &name);
}

}  // namespace

#define PENDING(name, word) \
    ValueCell* name(Frame, EvalPos*) { not_built(word); }

PENDING(native_free, "free")
