#pragma once
// Character tables: the lexical class of every byte and the two case
// tables every case-insensitive comparison folds through.

#include <cstdint>

// Class in the top three bits, code in the low five.
enum LexClass : uint8_t {
    LexDelimiter = 0x00,
    LexSpecial = 0x20,
    LexWord = 0x40,
    LexDigit = 0x60,
};

// Delimiter codes.
enum LexDelimit : uint8_t {
    DelimBlank = 0, DelimEnd, DelimLineFeed, DelimReturn, DelimParenOpen, DelimParenClose,
    DelimBlockOpen, DelimBlockClose, DelimBraceOpen, DelimBraceClose, DelimQuote, DelimSlash, DelimSemicolon,
};

// Special codes (9 is not used).
enum LexSpecialCode : uint8_t {
    SpecialAt = 0, SpecialPercent, SpecialBackslash, SpecialColon, SpecialTick, SpecialLesser,
    SpecialGreater, SpecialPlus, SpecialMinus, SpecialPeriod = 10, SpecialComma, SpecialPound, SpecialDollar,
};

extern const uint8_t lex_class_table[256];
extern const uint8_t upper_case_table[256];
extern const uint8_t lower_case_table[256];

inline uint8_t lex_class(uint8_t b) { return lex_class_table[b] & 0xE0; }
inline uint8_t lex_code(uint8_t b) { return lex_class_table[b] & 0x1F; }
inline bool is_lex_delimiter(uint8_t b) { return lex_class_table[b] < LexSpecial; }
inline bool is_lex_digit(uint8_t b) { return lex_class(b) == LexDigit; }
inline bool is_lex_word_or_digit(uint8_t b) { return lex_class_table[b] >= LexWord; }
inline uint8_t to_upper_byte(uint8_t b) { return upper_case_table[b]; }
inline uint8_t to_lower_byte(uint8_t b) { return lower_case_table[b]; }
