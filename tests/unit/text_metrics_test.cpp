// Face text measures against FreeType's own metrics for the installed
// faces: each string's width less the overhangs (the width of "") is the
// sum of the hinted one-bit advances of its characters read through
// Windows-1252, and the line height is the ascender less the descender.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <string>

#include "test_eval.h"

namespace {

struct FaceCase {
    const char* name;   // as a script names it
    const char* style;  // KESTO style value
    const char* file;   // what it must come from
};

const FaceCase k_faces[] = {
    {"DejaVu Sans", "none", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"no-such-face", "none", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"DejaVu Sans", "'bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
    {"DejaVu Serif", "[italic]", "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf"},
    {"arial", "none", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
    {"times", "[bold italic]", "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf"},
    {"courier", "none", "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"},
};
const int k_sizes[] = {9, 12, 17, 24, 40};
// Bytes above 0x7F are Windows-1252: a euro sign, curly quotes, e acute.
const char k_text[] = "The quick brown fox, 0123456789 \x80\x93\x94\xE9!";
const unsigned k_points[] = {0x20AC, 0x201C, 0x201D, 0xE9};

unsigned code_point(unsigned char c) {
    switch (c) {
    case 0x80: return k_points[0];
    case 0x93: return k_points[1];
    case 0x94: return k_points[2];
    default: return c;
    }
}

std::string measure(const FaceCase& f, int size, const std::string& text) {
    return eval_text("size-text make face [edge: none size: 1000x100 text: \"" + text +
                     "\" para: make para [origin: 0x0 margin: 0x0 wrap?: false] font: make font [name: \"" + f.name +
                     "\" style: " + f.style + " size: " + std::to_string(size) + "]]");
}

int pair_x(const std::string& p) { return std::stoi(p.substr(0, p.find('x'))); }
int pair_y(const std::string& p) { return std::stoi(p.substr(p.find('x') + 1)); }

}  // namespace

// fontconfig's configuration parser drops a few hundred bytes once, in the
// library itself; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

TEST(TextMetrics, WidthsAndHeightsAreFreeTypes) {
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (const FaceCase& f : k_faces) {
        FT_Face face;
        ASSERT_EQ(FT_New_Face(library, f.file, 0, &face), 0) << f.file;
        for (int size : k_sizes) {
            ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, size), 0);
            int advances = 0;
            for (const char* p = k_text; *p; ++p) {
                const FT_UInt glyph = FT_Get_Char_Index(face, code_point(static_cast<unsigned char>(*p)));
                ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
                advances += static_cast<int>((face->glyph->advance.x + 32) >> 6);
            }
            const int height = static_cast<int>(((face->size->metrics.ascender + 63) >> 6) -
                                                (face->size->metrics.descender >> 6));
            const std::string empty = measure(f, size, "");
            const std::string full = measure(f, size, k_text);
            EXPECT_EQ(pair_x(full) - pair_x(empty), advances) << f.name << " " << f.style << " " << size;
            EXPECT_EQ(pair_y(full), height) << f.name << " " << size;
            EXPECT_EQ(pair_y(empty), height) << f.name << " " << size;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}
