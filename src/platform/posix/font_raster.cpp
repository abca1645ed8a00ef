/*
 * Finds a font face for a request and turns its 256 byte codes into one-bit glyph bitmaps with
 * metrics. plat_load_font opens both libraries once, find_face picks a file through the aliases,
 * fontconfig and a fixed default, and rasterise renders each glyph, which copy_glyph packs into
 * the result. The function tables, the two flags and the FreeType library handle are shared state,
 * filled by open_libraries before anything else uses them. Without FreeType no font loads; without
 * fontconfig the default face still can.
 */
#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <strings.h>

#include <mutex>

#include "platform/shared_library.h"

// FreeType and fontconfig are opened on first use, as SDL is: a script that
// draws no text never loads them.

#define KESTO_FT_FUNCTIONS(X)                                                   \
    X(FT_Init_FreeType, FT_Error, (FT_Library*))                                \
    X(FT_New_Face, FT_Error, (FT_Library, const char*, FT_Long, FT_Face*))      \
    X(FT_Set_Pixel_Sizes, FT_Error, (FT_Face, FT_UInt, FT_UInt))                \
    X(FT_Get_Char_Index, FT_UInt, (FT_Face, FT_ULong))                          \
    X(FT_Load_Glyph, FT_Error, (FT_Face, FT_UInt, FT_Int32))                    \
    X(FT_Done_Face, FT_Error, (FT_Face))

#define KESTO_FC_FUNCTIONS(X)                                                          \
    X(FcInit, FcBool, (void))                                                          \
    X(FcPatternCreate, FcPattern*, (void))                                             \
    X(FcPatternDestroy, void, (FcPattern*))                                            \
    X(FcPatternAddString, FcBool, (FcPattern*, const char*, const FcChar8*))           \
    X(FcPatternAddInteger, FcBool, (FcPattern*, const char*, int))                     \
    X(FcPatternAddDouble, FcBool, (FcPattern*, const char*, double))                   \
    X(FcPatternGetString, FcResult, (const FcPattern*, const char*, int, FcChar8**))   \
    X(FcPatternGetInteger, FcResult, (const FcPattern*, const char*, int, int*))       \
    X(FcConfigSubstitute, FcBool, (FcConfig*, FcPattern*, FcMatchKind))                \
    X(FcDefaultSubstitute, void, (FcPattern*))                                         \
    X(FcFontMatch, FcPattern*, (FcConfig*, FcPattern*, FcResult*))

namespace {

// One pointer for each entry of the list, under the library function's own name. open_libraries
// expands the same list into names and slots, so an index means the same function in both, and a
// new entry in the list is enough to load another function.
struct FtTable {
#define KESTO_POINTER(name, result, params) result (*name) params;
    KESTO_FT_FUNCTIONS(KESTO_POINTER)
};
struct FcTable {
    KESTO_FC_FUNCTIONS(KESTO_POINTER)
#undef KESTO_POINTER
};

FtTable g_ft;
FcTable g_fc;
bool g_have_ft = false, g_have_fc = false;
FT_Library g_library = nullptr;
std::once_flag g_once;

// Fills each table in list order and stops at the first symbol not found. A table may then be half
// filled, so its flag, not its pointers, tells whether it can be used.
void open_libraries() {
#define KESTO_NAME(name, result, params) #name,
#define KESTO_SLOT(name, result, params) reinterpret_cast<void**>(&g_ft.name),
    {
        static const char* const names[] = {KESTO_FT_FUNCTIONS(KESTO_NAME)};
        void** slots[] = {KESTO_FT_FUNCTIONS(KESTO_SLOT)};
        void* handle = plat_open_library("libfreetype.so.6");
        bool ok = handle != nullptr;
        for (size_t i = 0; ok && i < sizeof names / sizeof names[0]; ++i)
            ok = (*slots[i] = plat_library_symbol(handle, names[i])) != nullptr;
        // The library is initialised only when each pointer was found, since the call itself goes
        // through the table.
        g_have_ft = ok && g_ft.FT_Init_FreeType(&g_library) == 0;
    }
#undef KESTO_SLOT
#define KESTO_SLOT(name, result, params) reinterpret_cast<void**>(&g_fc.name),
    {
        static const char* const names[] = {KESTO_FC_FUNCTIONS(KESTO_NAME)};
        void** slots[] = {KESTO_FC_FUNCTIONS(KESTO_SLOT)};
        void* handle = plat_open_library("libfontconfig.so.1");
        bool ok = handle != nullptr;
        for (size_t i = 0; ok && i < sizeof names / sizeof names[0]; ++i)
            ok = (*slots[i] = plat_library_symbol(handle, names[i])) != nullptr;
        g_have_fc = ok && g_fc.FcInit();
    }
#undef KESTO_SLOT
#undef KESTO_NAME
}

// The code points of bytes 0x80-0x9F in Windows-1252; 0 where it has none.
constexpr uint16_t k_cp1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The scripts' common names for the Windows faces, and the installed faces
// made to the same metrics.
struct Alias {
    const char* name;
    const char* family;
};
constexpr Alias k_aliases[] = {
    {"arial", "Liberation Sans"},        {"helvetica", "Liberation Sans"},
    {"courier", "Liberation Mono"},      {"courier new", "Liberation Mono"},
    {"times", "Liberation Serif"},       {"times new roman", "Liberation Serif"},
};
// Names that fontconfig answers with whatever face it prefers.
constexpr const char* k_generic[] = {"sans-serif", "sans", "serif", "monospace", "mono"};

// The index picks the face within a file that holds several, such as a .ttc collection.
struct Match {
    std::string file, family;
    int index = 0;
};

// The face fontconfig matches for [family] with the style, when it really
// is that family (or a generic name): fontconfig otherwise answers with
// something of its own choosing.
bool match_family(const std::string& family, const PlatFontRequest& request, Match& out) {
    FcPattern* p = g_fc.FcPatternCreate();
    if (!p) return false;
    g_fc.FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    g_fc.FcPatternAddInteger(p, FC_WEIGHT, request.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    g_fc.FcPatternAddInteger(p, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (request.fixed) g_fc.FcPatternAddInteger(p, FC_SPACING, FC_MONO);
    g_fc.FcPatternAddDouble(p, FC_PIXEL_SIZE, request.pixel_size);
    // The configuration's rules and then the defaults must be filled in before FcFontMatch; a null
    // configuration means the current one.
    g_fc.FcConfigSubstitute(nullptr, p, FcMatchPattern);
    g_fc.FcDefaultSubstitute(p);
    FcResult result;
    FcPattern* m = g_fc.FcFontMatch(nullptr, p, &result);
    // The match is a pattern of its own, so the request can go at once. From here m must be
    // destroyed on the way out.
    g_fc.FcPatternDestroy(p);
    if (!m) return false;
    bool generic = false;
    for (const char* g : k_generic) generic = generic || strcasecmp(g, family.c_str()) == 0;
    bool same = false;
    FcChar8* s = nullptr;
    std::string first;
    // A face may carry several family names, for instance in different languages. Any of them may
    // equal the request, but the first is the one reported.
    for (int i = 0; g_fc.FcPatternGetString(m, FC_FAMILY, i, &s) == FcResultMatch; ++i) {
        const char* name = reinterpret_cast<const char*>(s);
        if (i == 0) first = name;
        same = same || strcasecmp(name, family.c_str()) == 0;
    }
    FcChar8* file = nullptr;
    const bool found = (same || generic) && g_fc.FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch;
    if (found) {
        // The strings belong to m, so they are copied before it is destroyed.
        out.file = reinterpret_cast<const char*>(file);
        out.family = first;
        if (g_fc.FcPatternGetInteger(m, FC_INDEX, 0, &out.index) != FcResultMatch) out.index = 0;
    }
    g_fc.FcPatternDestroy(m);
    return found;
}

// Swaps an alias for its family, then asks fontconfig for that family and after it for the
// default. "Arial" becomes "Liberation Sans", and where that is not installed, "DejaVu Sans". The
// result is true even for the fixed paths at the end; whether the file opens shows only in
// rasterise.
bool find_face(const PlatFontRequest& request, Match& out) {
    std::string family = request.family;
    for (const Alias& a : k_aliases)
        if (strcasecmp(a.name, family.c_str()) == 0) family = a.family;
    const char* fallback = request.fixed ? "DejaVu Sans Mono" : "DejaVu Sans";
    if (g_have_fc && (match_family(family, request, out) || match_family(fallback, request, out))) return true;
    // No fontconfig, or not even the default face through it: where Debian
    // installs it.
    out.file = request.fixed ? "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
                             : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    out.family = fallback;
    out.index = 0;
    return true;
}

void copy_glyph(FT_GlyphSlot slot, PlatGlyph& g) {
    // The advance is in 64ths of a pixel and is rounded to the nearest whole: 467 is about 7.3
    // pixels, and 499 >> 6 gives 7.
    g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    const FT_Bitmap& bm = slot->bitmap;
    // A face's own grey bitmaps (embedded strikes) are thresholded.
    const bool mono = bm.pixel_mode == FT_PIXEL_MODE_MONO, grey = bm.pixel_mode == FT_PIXEL_MODE_GRAY;
    // The advance is already set, so a space, which has no pixels, still moves the pen. Rows are
    // read downwards from the start of the buffer, which needs a positive pitch.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP || !(mono || grey) || bm.width == 0 || bm.rows == 0 || bm.pitch <= 0)
        return;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int32_t>(bm.width);
    g.rows = static_cast<int32_t>(bm.rows);
    // One bit for each pixel, rounded up to whole bytes: a width of 10 takes 2. The source rows
    // may be padded further, so they are copied one by one.
    g.pitch = static_cast<int32_t>((bm.width + 7) / 8);
    g.bits.assign(static_cast<size_t>(g.pitch) * g.rows, 0);
    for (int32_t r = 0; r < g.rows; ++r) {
        const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
        uint8_t* out = g.bits.data() + static_cast<ptrdiff_t>(r) * g.pitch;
        if (mono) {
            std::copy(row, row + g.pitch, out);
            continue;
        }
        // The leftmost pixel is the highest bit: column 10 sets 0x20 in byte 1 of the row.
        for (int32_t c = 0; c < g.width; ++c)
            if (row[c] >= 128) out[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
    }
}

}  // namespace

namespace {

// Rasterises the face in [match] at the request's size; false when the
// file will not open or has no such size (a bitmap-only face).
bool rasterise(const Match& match, const PlatFontRequest& request, PlatFont& out) {
    FT_Face face = nullptr;
    if (g_ft.FT_New_Face(g_library, match.file.c_str(), match.index, &face) != 0) return false;
    // A size below 1 is raised to 1 before the conversion to unsigned, where a negative one would
    // turn huge. The width of 0 in the next call means the same as the height.
    const FT_UInt size = static_cast<FT_UInt>(request.pixel_size < 1 ? 1 : request.pixel_size);
    if (g_ft.FT_Set_Pixel_Sizes(face, 0, size) != 0) {
        g_ft.FT_Done_Face(face);
        return false;
    }
    out.family = match.family;
    // Both are rounded away from the baseline so that the line has room for the whole face: 845
    // becomes 14 and -200 becomes -4.
    out.ascender = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
    out.descender = static_cast<int32_t>(face->size->metrics.descender >> 6);
    for (int code = 0; code < 256; ++code) {
        PlatGlyph& g = out.glyphs[code];
        g = PlatGlyph{};
        // Control codes draw nothing and take no room.
        if (code < 0x20 || code == 0x7F) continue;
        // Outside 0x80-0x9F a byte is its own code point, as 0xE9 is; inside, the table gives it,
        // as 0x20AC for 0x80.
        const uint32_t point = code >= 0x80 && code < 0xA0 ? k_cp1252_high[code - 0x80] : static_cast<uint32_t>(code);
        // A byte without a code point gets index 0, the face's glyph for missing characters, as
        // does a character the face lacks.
        const FT_UInt index = point ? g_ft.FT_Get_Char_Index(face, point) : 0;
        // FreeType renders into the face's one glyph slot, which the next load overwrites, so the
        // bitmap is copied out in each round. A glyph that fails to load stays as reset above.
        if (g_ft.FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
        copy_glyph(face->glyph, g);
    }
    g_ft.FT_Done_Face(face);
    return true;
}

}  // namespace

bool plat_load_font(const PlatFontRequest& request, PlatFont& out) {
    std::call_once(g_once, open_libraries);
    if (!g_have_ft) return false;
    Match match;
    find_face(request, match);
    // A failed attempt returns before it writes to out, so the second one starts from what the
    // caller passed in.
    if (rasterise(match, request, out)) return true;
    // The matched face would not do: the default one.
    PlatFontRequest plain = request;
    // Size and style carry over; only the family changes.
    plain.family = request.fixed ? "DejaVu Sans Mono" : "DejaVu Sans";
    return find_face(plain, match) && rasterise(match, plain, out);
}
