// The pre-scanned boot image must hold exactly what scanning the boot text
// gives: the same values, symbols, flags (line breaks included) and series
// contents.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/boot.h"
#include "boot/boot_cells.h"
#include "boot/boot_image.h"
#include "text/scanner.h"
#include "values/series.h"

namespace {

// Compares two value trees cell by cell; the first difference, or "".
std::string difference(Series* a, Series* b, const std::string& where) {
    // Equal tails let the loop below index both series by one bound, and equal widths let the byte
    // comparison use one size.
    if (a->width != b->width || a->tail != b->tail) return where + ": width or length";
    // Series not made of cells are compared as raw memory, tail * width bytes at once.
    if (a->width != sizeof(ValueCell))
        return std::memcmp(a->data, b->data, static_cast<size_t>(a->tail) * a->width) ? where + ": bytes" : "";
    for (uint32_t i = 0; i < a->tail; ++i) {
        const ValueCell* x = block_at(a, i);
        const ValueCell* y = block_at(b, i);
        // Positions are 1-based, so "/3/2" names the second cell inside the third.
        const std::string at = where + "/" + std::to_string(i + 1);
        if (x->type != y->type || x->flags1 != y->flags1 || x->flags2 != y->flags2) return at + ": type or flags";
        // For a cell that refers to a series, d1 is left out and the series are compared by
        // content instead. No visited set is kept, so the trees must be free of cycles.
        if (references_series(x->type)) {
            if (x->d2 != y->d2 || x->d3 != y->d3) return at + ": index";
            const std::string d = difference(cell_series(x), cell_series(y), at);
            if (!d.empty()) return d;
        } else if (x->d1 != y->d1 || x->d2 != y->d2 || x->d3 != y->d3) {
            return at + ": payload";
        }
    }
    return "";
}

TEST(BootCells, SameValuesAsScanningTheText) {
    boot_interpreter();
    // Fatal, so an empty image stops the test before read_boot_cells is called.
    ASSERT_GT(k_boot_cells_size, 0u) << "this build has no pre-scanned image";
    Series* text = boot_image_text();
    SeriesGuard guard_text(text);
    ValueCell scanned = *scan_text(text->data, text->tail);
    ValueSave keep_scanned(&scanned);
    ValueCell loaded;
    set_series(&loaded, TypeBlock, read_boot_cells(k_boot_cells, k_boot_cells_size), 0);
    ValueSave keep_loaded(&loaded);
    EXPECT_EQ(difference(cell_series(&scanned), cell_series(&loaded), ""), "");
}

TEST(BootCells, RefusesWhatItCannotCarry) {
    boot_interpreter();
    // 18 is the length of the literal. The hash! sits one level down, so the refusal has to come
    // from a nested value.
    ValueCell block = *scan_text("[a #[hash! [1 2]]]", 18);
    ValueSave keep(&block);
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(write_boot_cells(cell_series(&block), out, error));
    EXPECT_NE(error.find("hash!"), std::string::npos) << error;
}

}  // namespace
