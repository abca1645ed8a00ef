#pragma once
// Action numbers. 1-59 are the language actions in the order the boot image
// defines them (add is 1, sort is 59); 60-71 are the port commands, which
// only the host calls. 0 is the type-test action. Scripts and handlers rely
// on these numbers: never reorder.

#include "values/value.h"

#define KESTO_ACTIONS(X) \
    X(1, ActAdd, "add") \
    X(2, ActSubtract, "subtract") \
    X(3, ActMultiply, "multiply") \
    X(4, ActDivide, "divide") \
    X(5, ActRemainder, "remainder") \
    X(6, ActPower, "power") \
    X(7, ActAnd, "and~") \
    X(8, ActOr, "or~") \
    X(9, ActXor, "xor~") \
    X(10, ActSameQ, "same?") \
    X(11, ActEqualQ, "equal?") \
    X(12, ActStrictEqualQ, "strict-equal?") \
    X(13, ActNotEqualQ, "not-equal?") \
    X(14, ActStrictNotEqualQ, "strict-not-equal?") \
    X(15, ActGreaterQ, "greater?") \
    X(16, ActLesserQ, "lesser?") \
    X(17, ActGreaterOrEqualQ, "greater-or-equal?") \
    X(18, ActLesserOrEqualQ, "lesser-or-equal?") \
    X(19, ActMinimum, "minimum") \
    X(20, ActMaximum, "maximum") \
    X(21, ActNegate, "negate") \
    X(22, ActComplement, "complement") \
    X(23, ActAbsolute, "absolute") \
    X(24, ActRandom, "random") \
    X(25, ActOddQ, "odd?") \
    X(26, ActEvenQ, "even?") \
    X(27, ActNegativeQ, "negative?") \
    X(28, ActPositiveQ, "positive?") \
    X(29, ActZeroQ, "zero?") \
    X(30, ActHead, "head") \
    X(31, ActTail, "tail") \
    X(32, ActHeadQ, "head?") \
    X(33, ActTailQ, "tail?") \
    X(34, ActNext, "next") \
    X(35, ActBack, "back") \
    X(36, ActSkip, "skip") \
    X(37, ActAt, "at") \
    X(38, ActIndexQ, "index?") \
    X(39, ActLengthQ, "length?") \
    X(40, ActPick, "pick") \
    X(41, ActFirst, "first") \
    X(42, ActSecond, "second") \
    X(43, ActThird, "third") \
    X(44, ActFourth, "fourth") \
    X(45, ActFifth, "fifth") \
    X(46, ActLast, "last") \
    X(47, ActPath, "path") \
    X(48, ActFind, "find") \
    X(49, ActSelect, "select") \
    X(50, ActMake, "make") \
    X(51, ActTo, "to") \
    X(52, ActCopy, "copy") \
    X(53, ActInsert, "insert") \
    X(54, ActRemove, "remove") \
    X(55, ActChange, "change") \
    X(56, ActPoke, "poke") \
    X(57, ActClear, "clear") \
    X(58, ActTrim, "trim") \
    X(59, ActSort, "sort") \
    X(60, PortInit, "init") \
    X(61, PortOpen, "open") \
    X(62, PortRead, "read") \
    X(63, PortWrite, "write") \
    X(64, PortUpdate, "update") \
    X(65, PortClose, "close") \
    X(66, PortQuery, "query") \
    X(67, PortTruncate, "truncate") \
    X(68, PortAwake, "awake") \
    X(69, PortGetSubPort, "get-sub-port") \
    X(70, PortGetModes, "get-modes") \
    X(71, PortSetModes, "set-modes")

enum ActionNumber : unsigned {
    ActTypeTest = 0,
#define KESTO_ACTION_ENUM(number, name, word) name = number,
    KESTO_ACTIONS(KESTO_ACTION_ENUM)
#undef KESTO_ACTION_ENUM
};

constexpr unsigned ActionCount = 59;       // defined by the boot image
constexpr unsigned ActionLimit = 72;       // more than this many is a boot error
constexpr unsigned PortActionFirst = 60;
constexpr unsigned PortActionLast = 71;

// The word of an action number ("add", "get-modes"), or null.
const char* action_word(unsigned number);

// --- the handler of each datatype ------------------------------------------

// Action dispatch: one handler per datatype, selected by the datatype of an
// action's first argument. The datatype layer (types/) installs them; the
// evaluator and the scanner only look them up.
//
// [frame] holds the arguments of the action being run, argument i in
// cell i; the handler returns its result (often in the frame's first
// argument cell or the shared result cell).
using ActionHandler = ValueCell* (*)(Frame frame, unsigned action);

void set_action_handler(unsigned type, ActionHandler handler);
// The handler of [type]; a datatype without one (before the handlers are
// installed) refuses every action with 312 (cannot-use).
ActionHandler action_handler(unsigned type);
bool has_action_handler(unsigned type);

// The decimal cases quick_operator (values/quick_number.h) leaves to the
// number handlers, computed without an argument frame: remainder and same?
// through lesser-or-equal? with a decimal! operand and an integer! or
// decimal! one (near-equality is theirs). The result is the one the
// handlers give; null when [action] or the operand types are not such a
// case (the caller then runs the action as usual). Raises errors as the
// handlers do. Installed with the number handlers; null (no shortcut)
// until then.
using QuickNumberAction = ValueCell* (*)(unsigned action, const ValueCell* a, const ValueCell* b);
extern QuickNumberAction g_quick_number_action;
inline ValueCell* quick_number_action(unsigned action, const ValueCell* a, const ValueCell* b) {
    return g_quick_number_action ? g_quick_number_action(action, a, b) : nullptr;
}
