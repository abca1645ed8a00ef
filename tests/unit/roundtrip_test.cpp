// Mold reads back: for every value of a corpus, mold then scan gives an
// equal value, and mold/all then scan a strictly equal one (same datatype).

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_eval.h"
#include "types/compare.h"

namespace {

const char* const k_corpus =
    "word set-word: :get-word 'lit-word /refine "
    "0 1 -1 2147483647 -2147483648 1'000 "
    "1.5 -0.25 1e20 1E-7 100.0 0.1 3.14159 "
    "$1.50 -$2 USD$3.25 "
    "10:30 1:02:03.5 -0:0:1 "
    "1-Jan-2000 29-Feb-2004/12:00 1-Jan-2000/10:00+5:30 "
    "#\"a\" #\"^(00)\" #\"^/\" #\"^\"\" #\"^^\" "
    "\"text\" \"quote^\"d\" \"line^/break\" {braced {nested} text} \"tab^-x\" \"caret^^\" "
    "#{00FF10} 2#{01010101} 64#{AQID} "
    "10x20 -5x3 "
    "1.2.3 255.255.255.0 1.2.3.4.5.6.7.8.9.10 "
    "%file.txt %/abs/path %\"with space\" %a%20b "
    "user@example.com http://example.com/a/b?x=1 ftp://host/x%20y "
    "#issue <tag attr=\"1\"> "
    "[block [nested] ()] (paren 1) a/b/c a/b: 'lit/path [] "
    "#[none] #[true] #[false] #[unset!] #[datatype! integer!]";

std::string molded(const ValueCell* v, bool all) {
    Series* out = all ? mold_value(v, nullptr, &MoldSerialized) : mold_value(v, nullptr);
    return std::string(reinterpret_cast<char*>(out->data), out->tail);
}

// Checks every value of [values] (and, one level down, of its blocks).
void check_round_trip(Series* values, const std::string& where) {
    for (uint32_t i = 0; i < values->tail; ++i) {
        for (bool all : {false, true}) {
            const ValueCell original = *block_at(values, i);
            std::string text;
            try {
                text = molded(&original, all);
            } catch (const RaisedError&) {
                continue;  // a value mold refuses (an infinite decimal, say)
            }
            ValueCell back;
            try {
                back = *scan_text(text.data(), text.size());
            } catch (const RaisedError&) {
                ADD_FAILURE() << where << ": " << text << " does not scan back: error " << last_error_number();
                continue;
            }
            ValueSave keep_back(&back);
            Series* b = cell_series(&back);
            ASSERT_EQ(b->tail, 1u) << where << ": " << text;
            const ValueCell* again = block_at(b, 0);
            // Plain mold writes none, logic, unset and datatype values as
            // words that only evaluate back to them.
            const uint8_t t = original.type;
            if (!all && (t == TypeNone || t == TypeLogic || t == TypeUnset || t == TypeDatatype)) continue;
            EXPECT_EQ(compare_values(&original, again, false), 0) << where << ": " << text;
            if (all) {
                EXPECT_EQ(original.type, again->type) << where << ": " << text;
            }
        }
    }
}

TEST(RoundTrip, MoldScansBackEqual) {
    boot_interpreter();
    ValueCell corpus;
    try {
        corpus = *scan_text(k_corpus, std::strlen(k_corpus));
    } catch (const RaisedError&) {
        FAIL() << "the corpus does not scan: error " << last_error_number();
    }
    ValueSave keep(&corpus);
    ASSERT_GT(cell_series(&corpus)->tail, 60u);
    check_round_trip(cell_series(&corpus), "corpus");
}

// The scanner's fuzz seeds are a corpus of everything the syntax has.
TEST(RoundTrip, FuzzSeedsScanBackEqual) {
    boot_interpreter();
    const std::filesystem::path seeds = std::filesystem::path(KESTO_SOURCE_DIR) / "tests/fuzz/corpus";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        ValueCell scanned;
        try {
            scanned = *scan_text(source.data(), source.size());
        } catch (const RaisedError&) {
            continue;  // a seed may be bad syntax on purpose
        }
        ValueSave keep(&scanned);
        check_round_trip(cell_series(&scanned), entry.path().filename().string());
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
