/*
 * Holds the error table once, as rows of number, C++ name and id spelling that a caller expands
 * with a macro of its own. The enum below makes ErrorCode from the rows, and raise.cpp makes the
 * lookup table of error_id from the same rows, so a new row reaches both. Names must be unique
 * because they become enumerators, but ids may repeat: "invalid-path" belongs to both 311 and 515,
 * so an id alone does not identify an error. Each row except the last needs its trailing
 * backslash, or the macro ends there.
 */
#pragma once
// The error numbers the host raises, in category order. Number = category x
// 100 + position; scripts rely on this order, so never renumber.

#define KESTO_ERROR_CODES(X) \
    X(0, NoLoop, "no-loop") \
    X(1, NoFunction, "no-function") \
    X(2, NoCatch, "no-catch") \
    X(100, NoLoad, "no-load") \
    X(101, Exited, "exited") \
    X(200, Invalid, "invalid") \
    X(201, Missing, "missing") \
    X(202, Header, "header") \
    X(300, NoValue, "no-value") \
    X(301, NeedValue, "need-value") \
    X(302, NoArg, "no-arg") \
    X(303, ExpectArg, "expect-arg") \
    X(304, ExpectSet, "expect-set") \
    X(305, InvalidArg, "invalid-arg") \
    X(306, InvalidOp, "invalid-op") \
    X(307, NoOpArg, "no-op-arg") \
    X(308, NoReturn, "no-return") \
    X(309, NotDefined, "not-defined") \
    X(310, NoRefine, "no-refine") \
    X(311, InvalidPath, "invalid-path") \
    X(312, CannotUse, "cannot-use") \
    X(313, AlreadyUsed, "already-used") \
    X(314, OutOfRange, "out-of-range") \
    X(315, PastEnd, "past-end") \
    X(316, NoMemory, "no-memory") \
    X(317, BlockLines, "block-lines") \
    X(318, InvalidPart, "invalid-part") \
    X(319, WrongDenom, "wrong-denom") \
    X(320, ElseGone, "else-gone") \
    X(321, BadPress, "bad-press") \
    X(322, BadPrompt, "bad-prompt") \
    X(323, BadPortAction, "bad-port-action") \
    X(324, Needs, "needs") \
    X(325, LockedWord, "locked-word") \
    X(326, TooManyRefines, "too-many-refines") \
    X(327, DupVars, "dup-vars") \
    X(328, FeatureNa, "feature-na") \
    X(329, BadBad, "bad-bad") \
    X(400, ZeroDivide, "zero-divide") \
    X(401, Overflow, "overflow") \
    X(402, Positive, "positive") \
    X(500, CannotOpen, "cannot-open") \
    X(501, NotOpen, "not-open") \
    X(502, AlreadyOpen, "already-open") \
    X(503, AlreadyClosed, "already-closed") \
    X(504, ReadError, "read-error") \
    X(505, InvalidSpec, "invalid-spec") \
    X(506, SocketOpen, "socket-open") \
    X(507, NoConnect, "no-connect") \
    X(508, NoDelete, "no-delete") \
    X(509, NoRename, "no-rename") \
    X(510, NoMakeDir, "no-make-dir") \
    X(511, Protocol, "protocol") \
    X(512, Timeout, "timeout") \
    X(513, NewLevel, "new-level") \
    X(514, Security, "security") \
    X(515, InvalidPathAccess, "invalid-path") \
    X(516, BadImage, "bad-image") \
    X(517, WouldBlock, "would-block") \
    X(518, SerialTimeout, "serial-timeout") \
    X(519, WriteError, "write-error") \
    X(600, FmtTooShort, "fmt-too-short") \
    X(601, FmtNoStructSize, "fmt-no-struct-size") \
    X(602, FmtNoStructAlign, "fmt-no-struct-align") \
    X(603, FmtBadWord, "fmt-bad-word") \
    X(604, FmtTypeMismatch, "fmt-type-mismatch") \
    X(605, FmtSizeMismatch, "fmt-size-mismatch") \
    X(606, DllArgCount, "dll-arg-count") \
    X(607, EmptyCommand, "empty-command") \
    X(608, DbNotOpen, "db-not-open") \
    X(609, DbTooMany, "db-too-many") \
    X(610, CantFree, "cant-free") \
    X(611, NothingToFree, "nothing-to-free") \
    X(612, SslError, "ssl-error") \
    X(800, Message, "message") \
    X(900, BadPath, "bad-path") \
    X(901, NotHere, "not-here") \
    X(902, StackOverflow, "stack-overflow") \
    X(903, GlobalsFull, "globals-full")

// Each row becomes an enumerator with an explicit value: the row for 400 expands to `ZeroDivide =
// 400,` and its id is dropped. Explicit values keep the gaps between categories, such as the step
// from 612 to 800, and a cast to int gives back the number that the recorder and error_id work
// with. The helper macro is undefined right after use, so it does not reach files that include
// this one.
enum class ErrorCode : int {
#define KESTO_ERROR_ENUM(number, name, id) name = number,
    KESTO_ERROR_CODES(KESTO_ERROR_ENUM)
#undef KESTO_ERROR_ENUM
};

// The id word of [code] ("no-memory"), or null for an unknown number.
const char* error_id(int code);
