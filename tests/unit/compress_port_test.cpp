// The compress port through source text: a stream written in pieces and
// finished with update reads back exactly what `compress` makes of the same
// bytes, and an inflating port gives the bytes back.

#include <gtest/gtest.h>

#include <string>

#include "test_eval.h"
#include "torture_scope.h"

namespace {

struct Case {
    const char* source;
    const char* expected;
};

// `filter` writes [data] to a new port of [dir] in pieces of [size] bytes,
// finishes the stream and reads all output back in 99-byte reads; `sample`
// is text that compresses to many blocks.
const char* const k_prelude = R"(
    filter: func [dir data size /local p buf out] [
        p: open/binary make port! [scheme: 'compress direction: dir]
        while [not tail? data] [
            write-io p data size
            data: skip data size
        ]
        update p
        out: make binary! 0
        buf: make binary! 100
        while [0 < read-io p buf 100] [append out buf clear buf]
        close p
        out
    ]
    sample: make string! 0
    repeat i 3000 [append sample join i [" bottles " random 1000 "; "]]
    packed: compress sample
    true
)";

const Case k_cases[] = {
    // Whatever the pieces, the output is the one-shot compressed data.
    {"equal? filter 'compress sample 1 packed", "true"},
    {"equal? filter 'compress sample 7 packed", "true"},
    {"equal? filter 'compress sample 4096 packed", "true"},
    {"equal? filter 'compress sample length? sample packed", "true"},
    {"equal? filter 'compress {} 1 compress {}", "true"},
    {"equal? filter 'compress next {xabc} 2 compress {abc}", "true"},  // from the index
    // Inflating, with the trailer arriving split over writes.
    {"strict-equal? sample to string! filter 'decompress packed 1", "true"},
    {"strict-equal? sample to string! filter 'decompress packed 3", "true"},
    {"strict-equal? sample to string! filter 'decompress packed 5", "true"},
    {"strict-equal? sample to string! filter 'decompress packed 1000", "true"},
    {"to string! filter 'decompress compress {} 2", "\"\""},

    // The locals: length counts what was written; the trailer is appended by update.
    {"p: open/binary make port! [scheme: 'compress direction: 'compress] "
     "insert p {abc} insert p {defg} r: reduce [p/locals/do-compress p/locals/length] "
     "update p close p append r to binary! skip tail p/locals/outbuf -4",
     "[true 7 #{07000000}]"},
    // copy reads through the port as well.
    {"p: open/binary make port! [scheme: 'compress direction: 'compress] "
     "insert p {hello} update p r: copy p close p equal? r compress {hello}",
     "true"},
    // Compressed output is read as bytes even from a port opened in text
    // mode: its CR and LF bytes stay as they are.
    {"p: open make port! [scheme: 'compress direction: 'compress] insert p sample update p "
     "r: make binary! 0 while [b: copy p] [append r b] close p equal? r packed",
     "true"},
    // The last four bytes written are held back, never inflated.
    {"p: open/binary make port! [scheme: 'compress direction: 'decompress] "
     "write-io p packed 3 r: reduce [copy p/locals/inbuf length? p/locals/outbuf] close p "
     "r = reduce [copy/part packed 3 0]",
     "true"},
    {"p: open/binary make port! [scheme: 'compress direction: 'decompress] "
     "write-io p packed length? packed r: equal? p/locals/inbuf skip tail packed -4 close p r",
     "true"},
    {"p: make port! [scheme: 'compress direction: 'decompress] "
     "reduce [p/locals/do-compress p/locals/state p/locals/inbuf p/locals/length]",
     "[false none #{} 0]"},
    // A port opened again starts a fresh stream.
    {"p: open/binary make port! [scheme: 'compress direction: 'compress] insert p {junk} close p "
     "open/binary p insert p {abc} update p r: copy p close p equal? r compress {abc}",
     "true"},
    {"p: open/binary make port! [scheme: 'compress direction: 'compress] close p p/locals/state", "none"},

    // Bad specs.
    {"make port! [scheme: 'compress direction: 'sideways]", "error 505"},
    {"make port! [scheme: 'compress direction: {compress}]", "error 505"},
    {"make port! [scheme: 'compress]", "error 505"},
    {"e: disarm try [make port! [scheme: 'compress direction: 'up]] e/arg1", "up"},

    // Bad data, and a stream cut short or with the wrong trailer, are bad data.
    {"p: open/binary make port! [scheme: 'compress direction: 'decompress] "
     "e: disarm try [write-io p #{0102030405060708090A} 10] close p reduce [e/code negative? e/arg1]",
     "[321 true]"},
    {"p: open/binary make port! [scheme: 'compress direction: 'decompress] "
     "write-io p packed (length? packed) - 10 e: disarm try [update p] close p e/code",
     "321"},
    {"p: open/binary make port! [scheme: 'compress direction: 'decompress] d: copy packed "
     "poke d length? d 9 write-io p d length? d e: disarm try [update p] close p e/code",
     "321"},
    {"p: open/binary make port! [scheme: 'compress direction: 'decompress] "
     "write-io p #{789C030000000001} 8 e: disarm try [update p] close p e/code",
     "321"},
    // Nothing is lost silently after the stream is finished.
    {"p: open/binary make port! [scheme: 'compress direction: 'compress] update p "
     "e: disarm try [insert p {x}] close p e/code",
     "519"},
    {"p: open/binary make port! [scheme: 'compress direction: 'compress] update p update p "
     "r: equal? copy p compress {} close p r",
     "true"},
    // The locals are checked where the host uses them.
    {"p: open/binary make port! [scheme: 'compress direction: 'compress] p/locals/state: #{00} "
     "e: disarm try [insert p {x}] close p e/code",
     "505"},
    {"p: open/binary make port! [scheme: 'compress direction: 'compress] "
     "q: open/binary make port! [scheme: 'compress direction: 'compress] p/locals/state: q/locals/state "
     "e: disarm try [insert p {x}] close p close q e/code",
     "505"},
    {"p: open/binary make port! [scheme: 'compress direction: 'compress] p/locals/outbuf: 7 "
     "e: disarm try [insert p {x}] close p e/code",
     "505"},
    {"p: open/binary make port! [scheme: 'compress direction: 'compress] p/locals/length: 2147483647 "
     "e: disarm try [insert p {x}] close p e/code",
     "401"},
    {"p: make port! [scheme: 'compress direction: 'compress] p/locals/do-compress: 1 "
     "e: disarm try [open p] e/code",
     "505"},
    {"p: make port! [scheme: 'compress direction: 'compress] insert p {x}", "error 501"},
    {"p: open make port! [scheme: 'compress direction: 'compress] e: disarm try [query p] close p e/code", "323"},
    // Writing the port's own unread output back into it.
    {"p: open/binary make port! [scheme: 'compress direction: 'compress] loop 3 [insert p sample] "
     "o: copy p/locals/outbuf write-io p p/locals/outbuf length? p/locals/outbuf update p "
     "r: make binary! 0 buf: make binary! 100 while [0 < read-io p buf 100] [append r buf clear buf] close p "
     "reduce [0 < length? o strict-equal? decompress r join join join sample sample sample o]",
     "[true true]"},
};

class CompressPort : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(eval_text(k_prelude), "true"); }

    static void run_cases() {
        for (const Case& c : k_cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
    }
};

TEST_F(CompressPort, Cases) { run_cases(); }

TEST_F(CompressPort, CasesUnderTorture) {
    const TortureScope torture;
    run_cases();
}

}  // namespace
