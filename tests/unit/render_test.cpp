// The body compositor's blend modes, which scripts reach only through
// effects: key colour, luma key and alpha, pixel by pixel, each over a
// black backing image and limited to the clip region.

#include "duro/render.h"

#include <gtest/gtest.h>

#include <cstring>

#include "boot/boot.h"
#include "duro/window.h"
#include "eval/eval.h"
#include "text/scanner.h"
#include "types/image.h"
#include "values/context.h"
#include "values/series.h"

namespace {

// A record for a [w] x 1 face, its backing image black.
WindowRecord* open_record(int w) {
    boot_interpreter();
    const std::string text = "make object! [type: 'face offset: 0x0 size: " + std::to_string(w) +
                             "x1 span: none pane: none]";
    ValueCell block = *scan_text(text.data(), text.size());
    ValueSave keep(&block);
    bind_block(global_context(), block_at(cell_series(&block), 0), true);
    ValueCell face = *do_block(cell_series(&block), 0);
    ValueSave keep_face(&face);
    return open_window_record(&face);
}

uint32_t pixel_at(const ValueCell* image, int i) {
    uint32_t p;
    std::memcpy(&p, image_pixels(image) + i * 4, 4);
    return p;
}

struct Blend {
    BlendMode mode;
    uint32_t key;
    uint32_t expected[4];
};

TEST(Render, BlendModesOverBlack) {
    // Source pixels as 0xAARRGGBB (alpha 0 opaque): pure blue, pure green,
    // mid grey with alpha 128, white with alpha 255.
    const uint32_t source[4] = {0x000000FF, 0x0000FF00, 0x80808080, 0xFFFFFFFF};
    const Blend cases[] = {
        // The key colour is left out; alpha is ignored.
        {BlendMode::KeyColour, 0x0000FF, {0, 0x0000FF00, 0x00808080, 0x00FFFFFF}},
        // Luma (g x 59 + r x 30 + b x 11) / 100 above 100: blue's 28 is not.
        {BlendMode::LumaKey, 100, {0, 0x0000FF00, 0x00808080, 0x00FFFFFF}},
        // Alpha: 0 copies, 255 keeps black, 128 gives 128 x 127 / 255 = 63.
        {BlendMode::Alpha, 0, {0x000000FF, 0x0000FF00, 0x003F3F3F, 0}},
    };
    for (const Blend& c : cases) {
        WindowRecord* rec = open_record(4);
        ValueCell src;
        make_image(&src, 4, 1);
        ValueSave keep(&src);
        std::memcpy(image_pixels(&src), source, sizeof source);
        set_clip(rec, nullptr, 0, 0, 4, 1);
        blend_region(rec, record_cell(rec, RecImage), 0, 0, 4, 1, &src, c.key, c.mode);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pixel_at(record_cell(rec, RecImage), i), c.expected[i]) << "mode " << int(c.mode) << " pixel " << i;
        free_window_record(rec);
    }
}

TEST(Render, BlendStaysInsideTheClip) {
    WindowRecord* rec = open_record(4);
    ValueCell src;
    make_image(&src, 4, 1);
    ValueSave keep(&src);
    std::memset(image_pixels(&src), 0x40, 16);
    for (int i = 0; i < 4; ++i) image_pixels(&src)[i * 4 + 3] = 0;
    set_clip(rec, nullptr, 1, 0, 2, 1);
    blend_region(rec, record_cell(rec, RecImage), 0, 0, 4, 1, &src, 0, BlendMode::Alpha);
    const uint32_t expected[4] = {0, 0x00404040, 0x00404040, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixel_at(record_cell(rec, RecImage), i), expected[i]) << i;
    free_window_record(rec);
}

TEST(Render, EdgeColours) {
    uint32_t light, dark;
    edge_colours(0x646464, light, dark);  // grey 100: 63 either way
    EXPECT_EQ(light, 0xA3A3A3u);
    EXPECT_EQ(dark, 0x252525u);
    edge_colours(0xF0F0F0, light, dark);  // clamped at white
    EXPECT_EQ(light, 0xFFFFFFu);
    edge_colours(0x0000FF, light, dark);  // pure blue: value 1 stays 1, 0.75 below
    EXPECT_EQ(light, 0x0000FFu);
    EXPECT_EQ(dark, 0x0000BFu);
}

}  // namespace
