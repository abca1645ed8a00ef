#pragma once
// Calls: the one protocol every native, action, op, user function and path
// step is called through, and the argument plans it gathers by.

#include <cstdint>

#include "eval/eval.h"
#include "eval/function.h"
#include "values/series.h"

// --- argument plans ------------------------------------------------------
// Made once, when a function's argument context is made, from its spec: what
// each slot takes and which types it accepts. Kept in a series hung on the
// context's word list (its companion), so clones that share the word list
// share the plan and the collector keeps it as long as the list.

struct ArgPlan {
    uint64_t types;    // bit n set: a value of type code n is taken as it is
    uint32_t symbol;   // the spec word, for messages
    uint32_t canon;    // its canonical number, to find a refinement
    uint32_t spec_at;  // the spec index of its type block, or 0
    uint8_t kind;      // TypeWord, TypeLitWord, TypeGetWord or TypeRefinement
    uint8_t evaluated; // every slot before the first refinement is a word slot (the same in every entry)
    uint16_t leading;  // the slots before the first refinement (the same in every entry)
};
static_assert(sizeof(ArgPlan) == 24);
static_assert(TypeCount <= 64, "a type mask must hold every datatype");

// Builds the plan of argument context [ctx] from its word list and [spec]
// (whose type blocks hold datatypes already). May collect.
void make_arg_plan(Context* ctx, Series* spec);
// The plan of the argument context of [function], made now when its word
// list has none (a copied word list). May collect only then.
const ArgPlan* arg_plan(const ValueCell* function, Context* ctx);

// --- one call ------------------------------------------------------------

enum class CallKind : uint8_t {
    Evaluated,  // from a block: traced, `where` names the function's word
    Host,       // from host code with its arguments: `where` stays as it is
    Infix,      // an op between two values: no type checks, no trace
};

// A call in progress (its members are defined in frame.cpp, inlined into
// the entries call_function, call_function_args and call_infix, through
// which every call comes). A native, an action or an op gets a window of
// the argument stack for its arguments, with the function in the cell
// before them, and no frame entry. A user function claims its argument
// list (or, when a call of the same function is running, takes a window
// that stands in for the list only when the call starts, so argument
// expressions still read the running call's variables). The call fills
// the arguments, runs the function and unwinds; an error unwinding
// through leaves the windows and the frame entry to the catch point, which
// gives them back and the running call its list.
class CallFrame {
public:
    // [function] is copied, and its series are held by its window or its
    // frame entry; it may be a cell that evaluation changes. May collect.
    CallFrame(const ValueCell* function, CallKind kind, const ValueCell* head);
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    // Gathers the arguments at [pos], then those of each refinement named
    // in [refinements] (may be null). A signal met in an argument is
    // returned (the call is then over); otherwise null. Raises the
    // argument errors: 302, 303, 305, 310.
    ValueCell* gather(EvalPos* pos, EvalPos* refinements);
    // Fills the leading arguments from host values (null = none); every
    // other slot is none.
    void fill(const ValueCell* const* args, unsigned count);
    // Runs the function with its arguments in place; [pos] is the caller's
    // position (natives and `make function!` may read on from it). Gives
    // the call's result after unwinding, the return rules applied.
    ValueCell* run(EvalPos* pos);

private:
    void start();
    ValueCell* finish(ValueCell* result);
    void unwind();
    ValueCell* gather_run(uint32_t first, EvalPos* pos);
    ValueCell* gather_evaluated(EvalPos* pos);
    ValueCell* refused(const ArgPlan& plan, const ValueCell* arg);
    ValueCell* gather_refinements(EvalPos* pos, EvalPos* refinements);

    ValueCell m_function;
    const ValueCell* m_head;
    Context* m_ctx;
    ValueCell* m_args = nullptr;  // the cells being filled: the list's own or a window
    uint32_t m_size = 0;
    bool m_window = false;  // a function's window, standing in for its list
    ArgumentMark m_mark{};  // a native's, action's or op's window starts here
    const ArgPlan* m_plan = nullptr;
    uint32_t m_depth;
    CallKind m_kind;
    ValueCell m_signal;
};

// The call of op [op] between [left] and [right] (no type checks: the
// action checks its operands). [left] must be held by the caller.
ValueCell* call_infix(const ValueCell* op, const ValueCell* left, const ValueCell* right, EvalPos* position);

// --- helpers over a call's argument frame ----------------------------------
// Shared by natives, action handlers and scheme handlers.

// A refinement or optional argument slot is "used" when it is not none.
inline bool arg_given(Frame frame, uint32_t i) { return frame_arg(frame, i)->type != TypeNone; }

// Truth: none and false are false; every other value is true.
inline bool is_true(const ValueCell* v) { return !(v->type == TypeNone || (v->type == TypeLogic && v->d1 == 0)); }
