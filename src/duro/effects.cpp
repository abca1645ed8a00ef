/*
 * Turns a face's effect value, a word or a block of words with arguments, into changes to the
 * face's image or, without an image, to its body colour. Runner finds each word in a table,
 * matches the values after it against the entry's argument letters, and lets the entry's flags
 * prepare the image before the effect runs. The effects share one current image, a mark telling
 * whether it may be written in place, and a key that is recorded when met and applied later. In
 * these pixels alpha 255 is fully transparent and 0 is opaque.
 */
#include "duro/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/catch_point.h"
#include "base/console_sink.h"  // the rotate message
#include "base/raise.h"
#include "duro/draw.h"
#include "duro/face.h"
#include "duro/hsv.h"
#include "duro/render.h"
#include "eval/function.h"
#include "types/image.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// Tested by Runner::apply. The table also uses 0x40, which apply tests as a plain number to give
// an effect a face-sized working image.
enum EffectFlag : uint32_t {
    NeedsImage = 0x01,
    KeyFirst = 0x02,
    PrivateCopy = 0x04,
    SkipWithoutImage = 0x80,
};

// The order must match the rows of Effects: effect_of returns a row number, which run and apply
// use as an index and the switches compare with these names. A new effect needs its row at the
// same position, before EffectCount.
enum Effect : uint8_t {
    Clip, Tile, TileDuro, Fit, Cross, Oval, Arrow, Aspect, Flip, Blur, Crop, Sharpen, Luma, Tint, Contrast,
    Grayscale, Emboss, Invert, Reflect, Rotate, Colorize, Gradient, Gradmul, Gradcol, Difference, Multiply, Key,
    Shadow, Chisel, Grid, Round, Extend, Draw, Merge, Func, AntiAlias, Alphamul, EffectCount
};

// Argument letters: t tuple, d decimal, p pair, i integer, b block, f
// function, m image, w a word of the slash-ended list after it; ! after a
// letter makes it mandatory. The flags say what the effect needs before it
// runs: 0x01 an image (made from the colour), 0x02 the pending key applied,
// 0x04 a private copy, 0x80 skipped without an image, 0x100 the face is not
// opaque (read by the renderer); the other bits say what kind of output it makes, which each
// effect below arranges itself.
struct EffectEntry {
    const char* word;
    const char* args;
    uint32_t flags;
};
// An effect with 0x04, such as cross at 0x07, may write straight through current(), because apply
// has made the copy. One without it, such as invert at 0x12, has to call writable() or build a new
// image. One without 0x02, such as clip at 0xa8, runs while a recorded key is still waiting.
constexpr EffectEntry Effects[EffectCount] = {
    {"clip", "", 0xa8},        {"tile", "", 0xa8},         {"tile-duro", "", 0xa8},   {"fit", "", 0x80},
    {"cross", "t", 0x07},      {"oval", "t", 0x07},        {"arrow", "td", 0x07},     {"aspect", "", 0x80},
    {"flip", "p", 0x90},       {"blur", "", 0x8a},         {"crop", "pp", 0x80},      {"sharpen", "", 0x8a},
    {"luma", "i", 0x12},       {"tint", "i", 0x12},        {"contrast", "i", 0x92},   {"grayscale", "", 0x12},
    {"emboss", "", 0x0b},      {"invert", "", 0x12},       {"reflect", "p!", 0x90},   {"rotate", "i!", 0x80},
    {"colorize", "t", 0x12},   {"gradient", "ptt", 0x40},  {"gradmul", "ptt", 0x13},  {"gradcol", "ptt", 0x13},
    {"difference", "mti", 0x13}, {"multiply", "mti", 0x13}, {"key", "it", 0x03},     {"shadow", "wsmooth/", 0x82},
    {"chisel", "", 0x40},      {"grid", "pptip", 0x07},    {"round", "ptii", 0x107},  {"extend", "pp", 0x82},
    {"draw", "b!", 0x07},      {"merge", "", 0x102},       {"func", "f!", 0x07},      {"anti-alias", "", 0x8a},
    {"alphamul", "i!", 0x92},
};

// An opaque pixel has a zero top byte, so a plain 24-bit colour can be stored as an opaque pixel
// without change.
constexpr uint32_t Transparent = 0xFFFFFFFFu;

// Gives the table row of a word, or -1 for anything else. The run loop steps over a -1, so in a
// block such as [invert 5 flip] the 5, which invert does not take, is passed by.
int effect_of(const ValueCell* v) {
    // Filled on the first call and kept, so the table's words are interned once and later lookups
    // compare numbers only.
    static std::vector<uint32_t> symbols;
    if (symbols.empty())
        for (const EffectEntry& e : Effects) symbols.push_back(canonical(intern(e.word)));
    if (!is_word_kind(v->type)) return -1;
    const uint32_t s = canonical(v->d1);
    for (size_t i = 0; i < symbols.size(); ++i)
        if (symbols[i] == s) return static_cast<int>(i);
    return -1;
}

// --- arguments ------------------------------------------------------------------

constexpr int MaxArgs = 5;
// Slots follow the letters of the spec, not the values found, so slot 2 can be set while slot 1 is
// empty. The five letters of grid fill the array. The pointers from at() point into this object
// and live as long as it does.
struct Args {
    bool set[MaxArgs] = {};
    ValueCell v[MaxArgs];
    // The n-th argument of the spec when present.
    const ValueCell* at(int n) const { return set[n] ? &v[n] : nullptr; }
};

bool accepts(char letter, const ValueCell* v, const char* words, size_t words_len) {
    switch (letter) {
    case 't': return v->type == TypeTuple;
    case 'd': return v->type == TypeDecimal;
    case 'p': return v->type == TypePair;
    case 'i': return v->type == TypeInteger;
    case 'b': return v->type == TypeBlock;
    case 'f': return v->type == TypeFunction;
    case 'm': return v->type == TypeImage;
    case 'w': {
        if (!is_word_kind(v->type)) return false;
        const uint32_t s = canonical(v->d1);
        // Walks the slash-separated list word by word. The length passed in leaves out the closing
        // slash, so the last word finds no slash and ends at the end of the list; stepping past it
        // then ends the loop.
        for (const char* p = words; p < words + words_len;) {
            const char* end = static_cast<const char*>(std::memchr(p, '/', static_cast<size_t>(words + words_len - p)));
            if (!end) end = words + words_len;
            if (canonical(intern(p, static_cast<size_t>(end - p))) == s) return true;
            p = end + 1;
        }
        return false;
    }
    default: return false;
    }
}

// Matches the letters of [spec] against the values from [i] (advanced past
// those taken); false when a mandatory letter found nothing.
bool match_args(const char* spec, Series* block, uint32_t& i, uint32_t tail, Args& out) {
    // A value that an optional letter refuses is offered to the next letter. For gradient, with
    // letters p t t, two tuples leave slot 0 empty and fill slots 1 and 2. With a null block only
    // specs without a mandatory letter succeed.
    int slot = 0;
    for (const char* p = spec; *p && slot < MaxArgs; ++slot) {
        const char letter = *p++;
        const char* words = p;
        size_t words_len = 0;
        if (letter == 'w') {
            // The list runs to the last slash in the rest of the spec. For "wsmooth/" the words
            // are "smooth" with length 6, and scanning goes on after the slash, where a "!" could
            // stand.
            const char* end = std::strrchr(p, '/');
            words_len = end ? static_cast<size_t>(end - p) : 0;
            p = end ? end + 1 : p + std::strlen(p);
        }
        const bool mandatory = *p == '!';
        if (mandatory) ++p;
        if (block && i < tail && accepts(letter, block_at(block, i), words, words_len)) {
            out.set[slot] = true;
            // The cell is copied, so the effect still has its argument if the block is changed
            // while the effect runs.
            out.v[slot] = *block_at(block, i);
            ++i;
        } else if (mandatory) {
            return false;
        }
    }
    return true;
}

int32_t int_arg(const ValueCell* v, int32_t fallback) { return v ? cell_int(v) : fallback; }
// Leaves x and y untouched when the argument is absent, so callers load their defaults first and
// often ignore the result.
bool pair_arg(const ValueCell* v, int32_t& x, int32_t& y) {
    if (!v) return false;
    x = static_cast<int32_t>(v->d1);
    y = static_cast<int32_t>(v->d2);
    return true;
}
// The mask clears the top byte of a given tuple, which makes the colour opaque when stored as a
// pixel. The fallback is returned as it is.
uint32_t colour_arg(const ValueCell* v, uint32_t fallback) {
    return v ? static_cast<uint32_t>(tuple_pixel(v)) & 0xFFFFFF : fallback;
}

// --- pixels -----------------------------------------------------------------------

struct Img {
    // Borrowed, not owned. Methods that make a new image use an earlier view only for its size and
    // call current() again before reading pixels, since making an image may run a collection.
    uint8_t* data;
    int32_t w, h;
    // The width is widened before the multiplication, so the product is not formed in 32-bit
    // signed arithmetic.
    size_t count() const { return static_cast<size_t>(w) * h; }
    // No bounds check here or in put: callers clip with inside() or keep their loops within w and
    // h.
    uint32_t get(int32_t x, int32_t y) const {
        uint32_t v;
        std::memcpy(&v, data + (static_cast<size_t>(y) * w + x) * 4, 4);
        return v;
    }
    void put(int32_t x, int32_t y, uint32_t v) const { std::memcpy(data + (static_cast<size_t>(y) * w + x) * 4, &v, 4); }
    uint32_t at(size_t i) const {
        uint32_t v;
        std::memcpy(&v, data + i * 4, 4);
        return v;
    }
    void set(size_t i, uint32_t v) const { std::memcpy(data + i * 4, &v, 4); }
    bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

// The sides become signed so that callers can subtract and compare coordinates that lie left of or
// above the image.
Img img_of(const ValueCell* image) {
    uint32_t w, h;
    image_size(image, w, h);
    return {image_pixels(image), static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

inline uint32_t ch_b(uint32_t p) { return p & 0xFF; }
inline uint32_t ch_g(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t ch_r(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t ch_a(uint32_t p) { return p >> 24; }
inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Does not clamp. Each channel must already be 0 to 255: a larger one would spill into its
// neighbour, and a negative one would set all the bits above it.
inline uint32_t pack(int32_t r, int32_t g, int32_t b, uint32_t a) {
    return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16 | a << 24;
}
// The weights add up to 100, so the result stays within 0 to 255. Pure green gives 255 * 59 / 100
// = 150.
inline uint32_t luma_of(uint32_t p) { return (ch_g(p) * 59 + ch_r(p) * 30 + ch_b(p) * 11) / 100; }

// Applies [f] to each of the three colour channels of [p], alpha kept.
template <typename F>
uint32_t per_channel(uint32_t p, F&& f) {
    // The second argument given to f is the channel's byte number, 2 for red, 1 for green and 0
    // for blue, so a rule can fetch the same channel of another pixel with a shift of 8 times that
    // number. The result of f must fit a byte, as pack requires.
    return pack(f(static_cast<int32_t>(ch_r(p)), 2), f(static_cast<int32_t>(ch_g(p)), 1),
                f(static_cast<int32_t>(ch_b(p)), 0), ch_a(p));
}


// --- per-pixel rules -----------------------------------------------------------------

uint32_t invert_px(uint32_t p) { return p ^ 0xFFFFFF; }
uint32_t grayscale_px(uint32_t p) {
    const int32_t y = static_cast<int32_t>((ch_g(p) * 59 + ch_r(p) * 30 + ch_b(p) * 11) * 0.01);
    return pack(y, y, y, ch_a(p));
}
// Saturates instead of wrapping: with n = 40 a channel of 230 becomes 255, and with n = -40 a
// channel of 30 becomes 0.
uint32_t luma_px(uint32_t p, int32_t n) {
    return per_channel(p, [n](int32_t c, int) { return clamp255(c + n); });
}

// Holds the cosine and sine of the angle scaled by 256, so the work per pixel is integer
// arithmetic. The angle is limited to -180 to 180 degrees.
struct TintRule {
    int32_t c, s;
    explicit TintRule(int32_t a) {
        a = std::clamp(a, -180, 180);
        c = static_cast<int32_t>(std::cos(a * 3.14159 / 180) * 256);
        s = static_cast<int32_t>(std::sin(a * 3.14159 / 180) * 256);
    }
    uint32_t operator()(uint32_t p) const {
        const int32_t r = static_cast<int32_t>(ch_r(p)), g = static_cast<int32_t>(ch_g(p)),
                      b = static_cast<int32_t>(ch_b(p));
        // y is the brightness, v is red minus y and u is blue minus y, and the turn by the angle
        // acts on u and v. A grey pixel has u = v = 0 and keeps its value at any angle. Divisions
        // truncate, so angle 0 can still shift a channel by one: 200, 100, 50 gives y 124, v 75, u
        // -74 and comes back as 199, 100, 50.
        const int32_t y = (r * 30 + b * 11 + g * 59) / 100;
        const int32_t v = (r * 70 - g * 59 - b * 11) / 100;
        const int32_t u = (b * 89 - g * 59 - r * 30) / 100;
        const int32_t u2 = (u * c - v * s) / 256, v2 = (u * s + v * c) / 256;
        const int32_t w = (u2 * -19 - v * 51) / 100;
        return pack(clamp255(v2 + y), clamp255(w + y), clamp255(u2 + y), ch_a(p));
    }
};

// Replaces a pixel by the given colour at the pixel's own brightness, taken as its largest
// channel. The table has one entry for each such brightness, so the colour conversion runs 256
// times instead of once per pixel.
struct ColorizeRule {
    uint32_t table[256];
    explicit ColorizeRule(uint32_t c) {
        const Hsv h = to_hsv(c);
        for (uint32_t i = 0; i < 256; ++i) {
            // A colour without saturation has no useful hue, so its blue byte serves as the grey
            // level. Colour 128, 128, 128 on a pixel whose largest channel is 128 gives 128 * 128
            // / 255 = 64.
            if (h.s != 0) {
                table[i] = from_hsv({h.h, h.s, i * h.v / 255});
            } else {
                const int32_t g = static_cast<int32_t>(ch_b(c) * i / 255);
                table[i] = pack(g, g, g, 0);
            }
        }
    }
    uint32_t operator()(uint32_t p) const {
        // The pixel's alpha is joined with OR, which relies on the table entries having a zero top
        // byte.
        return table[std::max({ch_r(p), ch_g(p), ch_b(p)})] | (p & 0xFF000000u);
    }
};

// The distance table of the diagonal gradient: truncated sqrt(i * i + j * j),
// kept between calls and grown when a larger face needs it.
std::vector<uint16_t> g_distances;
// The row length of g_distances as well as its size. It stays at the largest side asked for so
// far, so rows must be stepped by this value and not by the side requested.
int32_t g_distance_side = 0;

// A larger side rebuilds the whole table, because the row length changes with it. The returned
// pointer holds until the next growth.
const uint16_t* distance_table(int32_t side) {
    if (side > g_distance_side) {
        g_distances.assign(static_cast<size_t>(side) * side, 0);
        for (int32_t j = 0; j < side; ++j)
            for (int32_t i = 0; i < side; ++i)
                g_distances[static_cast<size_t>(j) * side + i] =
                    static_cast<uint16_t>(std::sqrt(static_cast<double>(i) * i + static_cast<double>(j) * j));
        g_distance_side = side;
    }
    return g_distances.data();
}

// Fills [out] (w x h pixels, opaque) with a gradient from [c1] to [c2]
// along [dx] x [dy] (columns left to right when [directed] is false).
void fill_gradient(uint32_t* out, int32_t w, int32_t h, bool directed, int32_t dx, int32_t dy, uint32_t c1,
                   uint32_t c2) {
    // Must come first: in the straight cases n is the width or height, and colours() divides by n.
    if (w <= 0 || h <= 0) return;
    // Builds n + 1 steps, with c1 at index 0 and c2 at index n; n must be at least 1. A channel
    // going from 0 to 255 with n = 4 gives 0, 63, 127, 191, 255.
    auto colours = [&](int32_t n) {
        std::vector<uint32_t> lut(static_cast<size_t>(n) + 1);
        for (int32_t t = 0; t <= n; ++t)
            lut[static_cast<size_t>(t)] = pack(
                static_cast<int32_t>(ch_r(c1)) + (static_cast<int32_t>(ch_r(c2)) - static_cast<int32_t>(ch_r(c1))) * t / n,
                static_cast<int32_t>(ch_g(c1)) + (static_cast<int32_t>(ch_g(c2)) - static_cast<int32_t>(ch_g(c1))) * t / n,
                static_cast<int32_t>(ch_b(c1)) + (static_cast<int32_t>(ch_b(c2)) - static_cast<int32_t>(ch_b(c1))) * t / n, 0);
        return lut;
    };
    if (!directed || (dx == 0 && dy == 0)) dx = 1, dy = 0;
    // Along one axis the index runs from 0 to n - 1, so the end colour itself is not reached. Four
    // columns from 0 to 255 show 0, 63, 127 and 191. A negative direction reads the same steps
    // from the other end.
    if (dy == 0 || dx == 0) {
        const bool rows = dx == 0;
        const int32_t n = rows ? h : w;
        const std::vector<uint32_t> lut = colours(n);
        const bool backward = rows ? dy < 0 : dx < 0;
        for (int32_t row = 0; row < h; ++row) {
            uint32_t* line = out + static_cast<size_t>(row) * w;
            if (rows) {
                std::fill(line, line + w, lut[static_cast<size_t>(backward ? h - 1 - row : row)]);
            } else {
                for (int32_t col = 0; col < w; ++col) line[col] = lut[static_cast<size_t>(backward ? w - 1 - col : col)];
            }
        }
        return;
    }
    // The diagonal case colours by distance from a start corner, measured in a square of the
    // shorter side m. The number of steps is the diagonal of that square: m = 100 gives n = 141.
    const int32_t m = std::min(w, h);
    const int32_t n = std::max(1, static_cast<int32_t>(m * 1.4142135624));
    const std::vector<uint32_t> lut = colours(n);
    const uint16_t* dist = distance_table(m + 1);
    // Read after distance_table(), which may have changed it. The table can be wider than m + 1
    // when an earlier gradient was larger.
    const int32_t side = g_distance_side;
    // The start corner lies opposite the direction: a positive dx starts at the left edge and a
    // negative one at the right, and dy works the same way for top and bottom.
    const int32_t cx = dx > 0 ? 0 : w - 1, cy = dy > 0 ? 0 : h - 1;
    for (int32_t row = 0; row < h; ++row) {
        int32_t j = std::abs(row - cy);
        // The longer side is squeezed to m, so the gradient covers an oblong image and the table
        // index stays below m. With w = 200 and h = 100, column offset 199 becomes 199 * 100 / 200
        // = 99.
        if (h > w) j = static_cast<int32_t>(static_cast<int64_t>(j) * m / h);
        uint32_t* line = out + static_cast<size_t>(row) * w;
        const uint16_t* drow = dist + static_cast<size_t>(j) * side;
        for (int32_t col = 0; col < w; ++col) {
            int32_t i = std::abs(col - cx);
            if (w > h) i = static_cast<int32_t>(static_cast<int64_t>(i) * m / w);
            line[col] = lut[std::min<size_t>(drow[i], static_cast<size_t>(n))];
        }
    }
}

// --- the interpreter ----------------------------------------------------------------

enum class KeyKind { None, Colour, Luma };

// Lives for one effect value. The current image sits in m_keep, where a collection can see it, and
// is replaced by set_current. Changes to the colour go straight into the caller's EffectBody,
// while the image is stored back at the end of run().
class Runner {
public:
    // The caller's image starts out as borrowed, so the first write to it goes to a copy. The face
    // size is kept at 1 or more, which lets it serve as a divisor and as an image side.
    Runner(WindowRecord* rec, EffectBody& body) : m_rec(rec), m_body(body), m_keep(body.image) {
        m_fw = std::max(1, to_device_x(rec, body.w));
        m_fh = std::max(1, to_device_y(rec, body.h));
    }

    void run(const ValueCell* effect) {
        if (effect->type == TypeBlock) {
            Series* b = cell_series(effect);
            // The loop header has no step, because both the word lookup and match_args move i. An
            // effect that lacks a mandatory argument is dropped and the walk continues with the
            // value that did not fit.
            for (uint32_t i = cell_index(effect); i < b->tail;) {
                const int e = effect_of(block_at(b, i++));
                if (e < 0) continue;
                Args args;
                if (!match_args(Effects[e].args, b, i, b->tail, args)) continue;
                apply(e, args);
                b = cell_series(effect);  // a draw block may have changed it
            }
        } else {
            const int e = effect_of(effect);
            Args args;
            uint32_t i = 0;
            // A lone word has no values after it, so effects with a mandatory argument, such as
            // rotate or draw, do nothing in this form.
            if (e >= 0 && match_args(Effects[e].args, nullptr, i, 0, args)) apply(e, args);
        }
        // Needed when no later effect has used up the key, since the key effect itself only
        // records it.
        if (m_key != KeyKind::None && has_image()) apply_key();
        *m_body.image = cur();
    }

private:
    WindowRecord* m_rec;
    EffectBody& m_body;
    ValueSave m_keep;  // the current image
    // True when the current image was made here and may be written in place. False while it
    // belongs to the face or came back from a function, in which case writable() copies it first.
    bool m_working = false;
    KeyKind m_key = KeyKind::None;
    // A 24-bit colour for KeyKind::Colour, or the highest brightness that still counts as a hit
    // for KeyKind::Luma.
    uint32_t m_key_value = 0;
    int32_t m_fw, m_fh;  // the face size in pixels

    ValueCell& cur() { return *m_keep.get(); }
    bool has_image() { return cur().type == TypeImage; }
    Img current() { return img_of(&cur()); }
    void set_current(const ValueCell& v, bool working) {
        *m_keep.get() = v;
        m_working = working;
    }
    // A negative body means the face has no colour. Zero is a real colour, black, hence the test
    // for >= 0.
    uint32_t body_or(uint32_t fallback) const {
        return m_body.body >= 0 ? static_cast<uint32_t>(m_body.body) : fallback;
    }

    // A new image of w x h; the caller writes every pixel before anything
    // else may collect, or keeps it.
    // Sizes past what an image may hold are refused there, with their error.
    static ValueCell new_image(int64_t w, int64_t h) {
        // Works on 64-bit sizes so that sums such as width plus extension arrive whole. Negative
        // sides become 0, and too large ones become INT32_MAX and are left to make_image to
        // refuse.
        auto side = [](int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
        ValueCell out;
        make_image(&out, side(w), side(h), ImageFill::None);
        return out;
    }
    void fill_new_current(int32_t w, int32_t h, uint32_t pixel) {
        const ValueCell out = new_image(w, h);
        const Img o = img_of(&out);
        for (size_t i = 0; i < o.count(); ++i) o.set(i, pixel);
        set_current(out, true);
    }
    // The current image, made private (a working copy) when it is borrowed.
    Img writable() {
        // Copies at most once for each borrowed image; later calls return the same working copy.
        // The returned view belongs to the image that is current now, so it must not be used after
        // set_current.
        if (!m_working) {
            const Img src = current();
            const ValueCell out = new_image(src.w, src.h);
            // Taken again because new_image has run since src was read; only the size of src is
            // used.
            const Img s = current();
            std::memcpy(image_pixels(&out), s.data, s.count() * 4);
            set_current(out, true);
        }
        return current();
    }

    void apply_key() {
        const Img p = writable();
        bool changed = false;
        for (size_t i = 0; i < p.count(); ++i) {
            const uint32_t v = p.at(i);
            // The colour key ignores alpha and needs an exact match. The luma key takes everything
            // at or below the limit, after truncation: with limit 0, blue 9 alone gives 99 / 100 =
            // 0 and is hit too.
            const bool hit = m_key == KeyKind::Colour ? (v & 0xFFFFFF) == (m_key_value & 0xFFFFFF)
                                                      : luma_of(v) <= m_key_value;
            if (hit) {
                // Makes the pixel fully transparent but leaves its colour bits in place.
                p.set(i, v | 0xFF000000u);
                changed = true;
            }
        }
        if (changed) set_image_alpha_cache(&cur(), ImageHasAlpha);
        // Cleared so that the key is used once. Later effects then work on the keyed image without
        // testing it again.
        m_key = KeyKind::None;
    }

    void apply(int e, const Args& args) {
        // The order of the steps below matters. A missing image is made first, so that the key and
        // the copy have something to work on. The key comes before the private copy because
        // apply_key makes a working image itself, which saves a second copy.
        const uint32_t flags = Effects[e].flags;
        if ((flags & NeedsImage) && !has_image()) fill_new_current(m_fw, m_fh, body_or(Transparent));
        // The two effects that want a face-sized working image (gradient,
        // chisel) write every pixel of it.
        if ((flags & 0x40) && !m_working) set_current(new_image(m_fw, m_fh), true);
        if (has_image()) {
            if ((flags & KeyFirst) && m_key != KeyKind::None) apply_key();
            if ((flags & PrivateCopy) && !m_working) writable();
        } else if (flags & SkipWithoutImage) {
            return;
        }
        // Reached without an image only by effects that neither ask for one nor skip without one,
        // for example invert, which then changes the body colour.
        if (!has_image()) {
            colour_form(e, args);
            return;
        }
        effect(e, args);
        // The pixels may have changed, so what was remembered about the image's alpha no longer
        // holds. A borrowed image was not written and keeps its mark.
        if (m_working && has_image()) set_image_alpha_cache(&cur(), ImageAlphaUnknown);
    }

    // Runs the same pixel rules on the body colour as if it were one opaque pixel, so a plain face
    // and an image of that colour change alike. Without a body colour there is nothing to change.
    void colour_form(int e, const Args& args) {
        if (m_body.body < 0) return;
        const uint32_t c = static_cast<uint32_t>(m_body.body);
        uint32_t out = c;
        switch (e) {
        case Invert: out = invert_px(c); break;
        case Grayscale: out = grayscale_px(c); break;
        case Luma: out = luma_px(c, int_arg(args.at(0), 2)); break;
        case Tint: out = TintRule(int_arg(args.at(0), 2))(c); break;
        case Colorize: out = ColorizeRule(colour_arg(args.at(0), c))(c); break;
        default: return;
        }
        // The mask keeps the value non-negative, because a negative body would mean no colour.
        m_body.body = out & 0xFFFFFF;
    }

    template <typename F>
    void each_pixel(F&& f) {
        // f receives the whole pixel and returns the whole pixel, so it has to carry the alpha
        // over itself.
        const Img p = writable();
        const size_t n = p.count();
        for (size_t i = 0; i < n; ++i) p.set(i, f(p.at(i)));
    }

    void effect(int e, const Args& args);
    void geometry_resample(int32_t w, int32_t h);
    void neighbourhood(int e);
    void emboss();
    void contrast(int32_t n);
    void flip(int32_t fx, int32_t fy);
    void reflect(int32_t rx, int32_t ry);
    void rotate(int32_t angle);
    void crop(const Args& args);
    void extend(const Args& args);
    void tile(int e);
    void shadow(bool smooth);
    void with_colour(int e, const Args& args);
    void gradient_blend(int e, const Args& args);
    void cross(uint32_t colour);
    void oval(uint32_t colour);
    void arrow(uint32_t colour, double scale);
    void grid(const Args& args);
    void chisel();
    void round(const Args& args);
    void merge();
    void call_func(const ValueCell* fn);
    void draw(const ValueCell* block);
};

// By this point apply has checked that an image exists and has prepared it as the flags ask. The
// cases supply the defaults for missing arguments and pass the work on.
void Runner::effect(int e, const Args& args) {
    switch (e) {
    case Invert: each_pixel(invert_px); break;
    case Grayscale: each_pixel(grayscale_px); break;
    case Luma: {
        const int32_t n = int_arg(args.at(0), 2);
        each_pixel([n](uint32_t p) { return luma_px(p, n); });
        break;
    }
    case Tint: {
        // Built before the loop, so the cosine and sine are computed once for the image.
        const TintRule rule(int_arg(args.at(0), 2));
        each_pixel(rule);
        break;
    }
    case Colorize: {
        const ColorizeRule rule(colour_arg(args.at(0), body_or(m_body.default_colour)));
        each_pixel(rule);
        break;
    }
    case Contrast: contrast(int_arg(args.at(0), 10)); break;
    case Alphamul: {
        const uint32_t k = static_cast<uint32_t>(clamp255(int_arg(args.at(0), 255)));
        // Scales the opacity, which is 255 minus alpha. With k = 128 an opaque pixel gets alpha
        // 255 - 255 * 128 / 255 = 127, while a fully transparent one stays at 255 for any k.
        each_pixel([k](uint32_t p) { return (p & 0xFFFFFF) | (255 - (255 - ch_a(p)) * k / 255) << 24; });
        break;
    }
    case Multiply:
    case Difference: with_colour(e, args); break;
    case Blur:
    case Sharpen:
    case AntiAlias: neighbourhood(e); break;
    case Emboss: emboss(); break;
    case Clip:
    case Tile:
    case TileDuro: tile(e); break;
    case Fit:
        if (current().w != m_fw || current().h != m_fh) geometry_resample(m_fw, m_fh);
        break;
    case Aspect: {
        const Img p = current();
        if (p.w <= 0 || p.h <= 0) break;
        // Tries the full face height first and falls back to the full width if that is too wide. A
        // 400x100 image on a 200x200 face would be 800 wide, so it becomes 200 by 100 * 200 / 400
        // = 50.
        int64_t w = static_cast<int64_t>(p.w) * m_fh / p.h, h = m_fh;
        if (w > m_fw) {
            w = m_fw;
            h = static_cast<int64_t>(p.h) * m_fw / p.w;
        }
        // Very flat or narrow images could round a side down to 0, so each side is kept at 1 or
        // more.
        geometry_resample(static_cast<int32_t>(std::max<int64_t>(1, w)), static_cast<int32_t>(std::max<int64_t>(1, h)));
        break;
    }
    case Crop: crop(args); break;
    case Flip: {
        // Without a pair the image is mirrored left to right.
        int32_t x = 1, y = 0;
        pair_arg(args.at(0), x, y);
        flip(x, y);
        break;
    }
    case Reflect: {
        int32_t x, y;
        if (pair_arg(args.at(0), x, y)) reflect(x, y);
        break;
    }
    case Rotate: rotate(int_arg(args.at(0), 0)); break;
    case Extend: extend(args); break;
    case Shadow: shadow(args.set[0]); break;
    case Key:
        // An integer takes precedence over a colour when both are given; with neither, the key
        // colour is black. The key effect carries KeyFirst, so an earlier key has been applied
        // before this one replaces it.
        if (args.at(0)) {
            m_key = KeyKind::Luma;
            m_key_value = static_cast<uint32_t>(std::max(0, cell_int(args.at(0))));
        } else {
            m_key = KeyKind::Colour;
            m_key_value = colour_arg(args.at(1), 0);
        }
        break;
    case Gradient: {
        int32_t dx = 0, dy = 0;
        const bool directed = pair_arg(args.at(0), dx, dy);
        const uint32_t body = body_or(m_body.default_colour);
        const uint32_t c1 = colour_arg(args.at(1), body);
        // With a first colour given, the gradient runs to the body colour; with none, it runs from
        // the body colour to its inverse.
        const uint32_t c2 = colour_arg(args.at(2), args.at(1) ? body : body ^ 0xFFFFFF);
        // When the image was already a working copy, it keeps its size and the gradient replaces
        // its pixels. Otherwise apply has put a new face-sized image here.
        const Img p = writable();
        fill_gradient(reinterpret_cast<uint32_t*>(p.data), p.w, p.h, directed, dx, dy, c1, c2);
        break;
    }
    case Gradmul:
    case Gradcol: gradient_blend(e, args); break;
    case Cross: cross(colour_arg(args.at(0), m_body.default_colour)); break;
    case Oval: oval(colour_arg(args.at(0), m_body.default_colour)); break;
    case Arrow: arrow(colour_arg(args.at(0), m_body.default_colour), args.at(1) ? cell_decimal(args.at(1)) : 1.0); break;
    case Grid: grid(args); break;
    case Chisel: chisel(); break;
    case Round: round(args); break;
    case Merge: merge(); break;
    case Draw: draw(args.at(0)); break;
    case Func: call_func(args.at(0)); break;
    default: break;
    }
}

// Nearest-neighbour scaling of the current image to w x h.
void Runner::geometry_resample(int32_t w, int32_t h) {
    if (current().w <= 0 || current().h <= 0) return;
    const ValueCell out = new_image(w, h);
    const Img s = current(), o = img_of(&out);
    // The source column for each target column is worked out once and reused for every row. Going
    // from 3 to 6 columns gives 0, 0, 1, 1, 2, 2. Both w and h must be at least 1, since they are
    // divisors.
    std::vector<int32_t> cols(static_cast<size_t>(w));
    for (int32_t x = 0; x < w; ++x) cols[static_cast<size_t>(x)] = static_cast<int32_t>(static_cast<int64_t>(x) * s.w / w);
    for (int32_t y = 0; y < h; ++y) {
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * s.h / h);
        for (int32_t x = 0; x < w; ++x) o.put(x, y, s.get(cols[static_cast<size_t>(x)], sy));
    }
    set_current(out, true);
}

void Runner::neighbourhood(int e) {
    const Img src = current();
    const ValueCell out = new_image(src.w, src.h);
    const Img s = current(), o = img_of(&out);
    // The filters read from s and write to o, so no pixel sees a neighbour that is already
    // filtered. The copy also supplies what they leave alone: the one-pixel border and the alpha
    // for blur and sharpen, and most pixels for anti-alias.
    std::memcpy(o.data, s.data, s.count() * 4);
    const size_t stride = static_cast<size_t>(s.w) * 4;
    if (e == Blur || e == Sharpen)
        for (int32_t y = 1; y + 1 < s.h; ++y) {
            const uint8_t* up = s.data + static_cast<size_t>(y - 1) * stride;
            const uint8_t* mid = up + stride;
            const uint8_t* down = mid + stride;
            uint8_t* line = o.data + static_cast<size_t>(y) * stride;
            // Starts at the second pixel and stops before the last, since both sides need a
            // neighbour. Images less than 3 pixels wide or high come out unchanged.
            for (size_t i = 4; i + 4 < stride; i += 4)
                for (size_t c = 0; c < 3; ++c) {
                    const int32_t around = up[i + c] + down[i + c] + mid[i + c - 4] + mid[i + c + 4];
                    // Blur is the mean of the pixel and its four neighbours. Sharpen leaves flat
                    // areas alone, as (8v - 4v) / 4 = v, and strengthens differences: 100 among
                    // neighbours of 80 gives (800 - 320) / 4 = 120.
                    line[i + c] = static_cast<uint8_t>(e == Blur ? (mid[i + c] + around) / 5
                                                                 : clamp255((8 * mid[i + c] - around) / 4));
                }
        }
    if (e == AntiAlias) {
        // Every pixel, border included: a missing neighbour counts as fully
        // transparent, so it is not used.
        auto opaque_at = [&](int32_t x, int32_t y) { return s.inside(x, y) && ch_a(s.get(x, y)) != 255; };
        // Each entry is an x offset, a y offset and a weight. Four sides at 17 and four corners at
        // 8 add up to 100, which is why the cover is divided by 100 below.
        static const int32_t offs[8][3] = {{-1, -1, 8}, {0, -1, 17}, {1, -1, 8}, {-1, 0, 17},
                                           {1, 0, 17},  {-1, 1, 8},  {0, 1, 17}, {1, 1, 8}};
        for (int32_t y = 0; y < s.h; ++y)
            for (int32_t x = 0; x < s.w; ++x) {
                const uint32_t c = s.get(x, y);
                if (ch_a(c) != 255) continue;
                const int sides = opaque_at(x, y - 1) + opaque_at(x, y + 1) + opaque_at(x - 1, y) + opaque_at(x + 1, y);
                // Only fully transparent pixels with at least two visible side neighbours are
                // filled, which softens steps in an outline and leaves straight edges as they are.
                // It also keeps weights at 34 or more, so the divisions below cannot be by zero.
                if (sides < 2) continue;
                int32_t r = 0, g = 0, b = 0, weights = 0, cover = 0;
                for (const auto& k : offs) {
                    if (!opaque_at(x + k[0], y + k[1])) continue;
                    const uint32_t n = s.get(x + k[0], y + k[1]);
                    r += static_cast<int32_t>(ch_r(n)) * k[2];
                    g += static_cast<int32_t>(ch_g(n)) * k[2];
                    b += static_cast<int32_t>(ch_b(n)) * k[2];
                    cover += (255 - static_cast<int32_t>(ch_a(n))) * k[2];
                    weights += k[2];
                }
                // The colour is averaged over the neighbours used, but the cover over all eight.
                // Two opaque sides and no visible corner give 255 * 34 / 100 = 86, hence alpha
                // 169.
                o.put(x, y, pack(r / weights, g / weights, b / weights, static_cast<uint32_t>(255 - cover / 100)));
            }
    }
    set_current(out, true);
}

// Works in two passes: the first stores the sums of all pixels, the second overwrites the image.
// Writing in one pass would feed changed pixels into the sums of the next row.
void Runner::emboss() {
    const Img p = writable();
    if (p.count() == 0) return;
    // Sums lie within +-1020: 16 bits each, and the final scaling is a table.
    std::vector<int16_t> sums(p.count() * 3);
    int32_t lo = 65535, hi = 0;
    const size_t stride = static_cast<size_t>(p.w) * 4;
    for (int32_t y = 0; y < p.h; ++y) {
        const uint8_t* ra = p.data + static_cast<size_t>(std::max(0, y - 1)) * stride;
        const uint8_t* rm = p.data + static_cast<size_t>(y) * stride;
        const uint8_t* rb = p.data + static_cast<size_t>(std::min(p.h - 1, y + 1)) * stride;
        int16_t* out = &sums[static_cast<size_t>(y) * p.w * 3];
        for (int32_t x = 0; x < p.w; ++x) {
            // Neighbours beyond an edge are replaced by the edge pixel itself, which makes the
            // sums usable on the border and in images one pixel wide.
            const size_t xa = static_cast<size_t>(std::max(0, x - 1)) * 4, xb = static_cast<size_t>(std::min(p.w - 1, x + 1)) * 4;
            for (int c = 0; c < 3; ++c) {
                // The column to the right minus the column to the left, with the middle row
                // counted twice, so vertical edges stand out and areas of one colour give 0.
                const int32_t v = ra[xb + c] - ra[xa + c] + 2 * (rm[xb + c] - rm[xa + c]) + rb[xb + c] - rb[xa + c];
                out[x * 3 + c] = static_cast<int16_t>(v);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    // With no difference to stretch, as in an image of one colour, the result is an even mid grey.
    // The return also keeps the scaling below from dividing by zero.
    if (hi <= lo) {
        for (size_t i = 0; i < p.count(); ++i) p.set(i, 0x808080u | (p.at(i) & 0xFF000000u));
        return;
    }
    std::vector<uint8_t> scale(static_cast<size_t>(hi - lo) + 1);
    // Stretches the sums of all three channels together from lo..hi to 0..255. With lo = -100 and
    // hi = 100 a sum of 0 becomes 100 * 255 / 200 = 127.
    for (int32_t v = lo; v <= hi; ++v) scale[static_cast<size_t>(v - lo)] = static_cast<uint8_t>((v - lo) * 255 / (hi - lo));
    for (size_t i = 0; i < p.count(); ++i) {
        uint8_t* q = p.data + i * 4;
        for (int c = 0; c < 3; ++c) q[c] = scale[static_cast<size_t>(sums[i * 3 + c] - lo)];
    }
}

void Runner::contrast(int32_t n) {
    const Img p = writable();
    if (p.count() == 0) return;
    int64_t sum[3] = {};
    for (size_t i = 0; i < p.count(); ++i) {
        const uint32_t v = p.at(i);
        // The slots are in byte order, blue, green, red, to match the channel number that
        // per_channel passes to the rule below.
        sum[0] += ch_b(v), sum[1] += ch_g(v), sum[2] += ch_r(v);
    }
    int32_t mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = static_cast<int32_t>(sum[c] / static_cast<int64_t>(p.count()));
    const int32_t a = std::min(std::abs(n), 128);
    each_pixel([&](uint32_t v) {
        return per_channel(v, [&](int32_t c, int k) {
            const int32_t m = mean[k];
            // Moves each channel away from or towards its mean over the image. With mean 100 and
            // value 120, n = 18 doubles the distance and gives 140, while n = -11 halves it and
            // gives 110. n = 0 changes nothing.
            return n >= 0 ? clamp255((c - m) * (a + 18) / 18 + m) : clamp255((c - m) * 18 / (a + 25) + m);
        });
    });
}

// Only whether fx and fy are zero matters, not their sign. With both set the image is turned by
// 180 degrees.
void Runner::flip(int32_t fx, int32_t fy) {
    if (fx == 0 && fy == 0) return;
    const Img p = writable();
    std::vector<uint8_t> row(static_cast<size_t>(p.w) * 4);
    const size_t stride = static_cast<size_t>(p.w) * 4;
    if (fy != 0)
        for (int32_t y = 0; y < p.h / 2; ++y) {
            uint8_t* a = p.data + y * stride;
            uint8_t* b = p.data + (p.h - 1 - y) * stride;
            std::memcpy(row.data(), a, stride);
            std::memcpy(a, b, stride);
            std::memcpy(b, row.data(), stride);
        }
    if (fx != 0)
        for (int32_t y = 0; y < p.h; ++y) {
            uint32_t* line = reinterpret_cast<uint32_t*>(p.data + y * stride);
            std::reverse(line, line + p.w);
        }
}

// The sign picks the half that is kept: negative copies the bottom or right half over the other,
// positive the top or left half. Copying in place works because the half being read is not written
// in the same pass. With both set, the second pass mirrors the result of the first.
void Runner::reflect(int32_t rx, int32_t ry) {
    if (rx == 0 && ry == 0) return;
    const Img p = writable();
    const size_t stride = static_cast<size_t>(p.w) * 4;
    if (ry != 0)
        for (int32_t y = 0; y < p.h / 2; ++y) {
            uint8_t* top = p.data + y * stride;
            uint8_t* bottom = p.data + (p.h - 1 - y) * stride;
            if (ry < 0) std::memcpy(top, bottom, stride);
            else std::memcpy(bottom, top, stride);
        }
    if (rx != 0)
        for (int32_t y = 0; y < p.h; ++y)
            for (int32_t x = 0; x < p.w / 2; ++x) {
                if (rx < 0) p.put(x, y, p.get(p.w - 1 - x, y));
                else p.put(p.w - 1 - x, y, p.get(x, y));
            }
}

void Runner::rotate(int32_t angle) {
    if (angle == 0) return;
    // Any other angle, negative ones and 360 included, prints the message and leaves the image as
    // it was.
    if (angle != 90 && angle != 180 && angle != 270) {
        print_formatted("Only angles of 90, 180 and 270 allowed in ROTATE.");
        return;
    }
    const Img src = current();
    const bool swap = angle != 180;
    const ValueCell out = new_image(swap ? src.h : src.w, swap ? src.w : src.h);
    const Img s = current(), o = img_of(&out);
    for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x) {
            const uint32_t v = s.get(x, y);
            // 90 turns clockwise: the top left pixel of an image 3 wide and 2 high goes to x = 1,
            // y = 0 of the result, which is 2 wide and 3 high. 270 sends it to the bottom left.
            if (angle == 90) o.put(s.h - 1 - y, x, v);
            else if (angle == 270) o.put(y, s.w - 1 - x, v);
            else o.put(s.w - 1 - x, s.h - 1 - y, v);
        }
    set_current(out, true);
}

// Copies the source rectangle at (sx, sy) of the current image into a new
// w x h image; what lies outside the source is fully transparent.
void Runner::crop(const Args& args) {
    // Without pairs this cuts a face-sized piece from the top left corner; a single pair moves the
    // corner and keeps the face size.
    int32_t ox = 0, oy = 0, w = m_fw, h = m_fh;
    pair_arg(args.at(0), ox, oy);
    pair_arg(args.at(1), w, h);
    if (w <= 0 || h <= 0) return;
    const ValueCell out = new_image(w, h);
    const Img s = current(), o = img_of(&out);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Computed in 64 bits so that a large offset plus x cannot overflow before the bounds
            // test.
            const int64_t sx = int64_t{ox} + x, sy = int64_t{oy} + y;
            const bool in = sx >= 0 && sy >= 0 && sx < s.w && sy < s.h;
            o.put(x, y, in ? s.get(static_cast<int32_t>(sx), static_cast<int32_t>(sy)) : Transparent);
        }
    set_current(out, true);
}

void Runner::extend(const Args& args) {
    const Img src = current();
    // By default the image is stretched at its middle until it fills the face; a side that is
    // already large enough gets nothing added.
    int32_t px = src.w / 2, py = src.h / 2;
    int32_t ax = std::max(0, m_fw - src.w), ay = std::max(0, m_fh - src.h);
    pair_arg(args.at(0), px, py);
    if (pair_arg(args.at(1), ax, ay)) {
        ax = std::max(0, ax);
        ay = std::max(0, ay);
    }
    // A position outside the image, or nothing to add, leaves the image unchanged. An empty image
    // stops here too, since no position lies inside it.
    if (!src.inside(px, py) || (ax == 0 && ay == 0)) return;
    const ValueCell out = new_image(int64_t{src.w} + ax, int64_t{src.h} + ay);
    const Img s = current(), o = img_of(&out);
    for (int32_t y = 0; y < o.h; ++y) {
        // Row py is repeated ay times and the rows after it move down. With 10 rows, py = 5 and ay
        // = 4, rows 0 to 5 stay, 6 to 9 repeat row 5, and 10 to 13 take rows 6 to 9. Columns work
        // the same way.
        const int32_t sy = y <= py ? y : (y <= py + ay ? py : y - ay);
        for (int32_t x = 0; x < o.w; ++x) {
            const int32_t sx = x <= px ? x : (x <= px + ax ? px : x - ax);
            o.put(x, y, s.get(sx, sy));
        }
    }
    set_current(out, true);
}

void Runner::tile(int e) {
    const ValueCell out = new_image(m_fw, m_fh);
    const Img s = current(), o = img_of(&out);
    if (e == Clip) {
        // Clip does not carry KeyFirst, so a key may still be waiting. Filling the free area with
        // a waiting key colour lets apply_key turn it transparent later, together with the
        // matching parts of the image.
        const uint32_t fill = m_body.body >= 0 ? static_cast<uint32_t>(m_body.body)
                                               : (m_key == KeyKind::Colour ? m_key_value : Transparent);
        for (int32_t y = 0; y < o.h; ++y)
            for (int32_t x = 0; x < o.w; ++x) o.put(x, y, x < s.w && y < s.h ? s.get(x, y) : fill);
    } else if (s.w > 0 && s.h > 0) {
        int32_t ox = 0, oy = 0;
        if (e == TileDuro) {
            // Shifts the pattern by the face's position, so the tiles line up with that position's
            // origin instead of starting afresh in each face.
            ox = to_device_x(m_rec, m_body.x) % s.w;
            oy = to_device_y(m_rec, m_body.y) % s.h;
            // The remainder of a negative position is negative: -3 % 8 is -3, and adding 8 gives
            // the offset 5 that get() needs.
            if (ox < 0) ox += s.w;
            if (oy < 0) oy += s.h;
        }
        for (int32_t y = 0; y < o.h; ++y)
            for (int32_t x = 0; x < o.w; ++x) o.put(x, y, s.get((x + ox) % s.w, (y + oy) % s.h));
    } else {
        for (size_t i = 0; i < o.count(); ++i) o.set(i, Transparent);
    }
    set_current(out, true);
}

void Runner::shadow(bool smooth) {
    // The shadow falls 4 pixels to the right and down, so the image grows by that much; the smooth
    // form gets one more pixel for the blur to run out in.
    const int32_t grow = smooth ? 5 : 4;
    const Img src = current();
    const ValueCell out = new_image(src.w + grow, src.h + grow);
    const Img s = current(), o = img_of(&out);
    for (int32_t y = 0; y < o.h; ++y)
        for (int32_t x = 0; x < o.w; ++x) o.put(x, y, x < s.w && y < s.h ? s.get(x, y) : Transparent);
    // s per pixel: 255 leaves a pixel as it is.
    std::vector<int32_t> mask(o.count(), 255);
    for (int32_t y = 4; y < o.h; ++y)
        for (int32_t x = 4; x < o.w; ++x) {
            const int32_t a2 = static_cast<int32_t>(ch_a(o.get(x - 4, y - 4)));
            // Maps the alpha of the pixel 4 up and 4 left to the shadow's own alpha, from 128
            // below an opaque pixel to 254 below an almost transparent one. An alpha of 127 gives
            // (63 - 128) & 255 = 191.
            if (a2 < 255) mask[static_cast<size_t>(y) * o.w + x] = (a2 * 127 / 255 - 128) & 255;
        }
    if (smooth) {
        // Averages into a second mask, so each mean uses unblurred neighbours. The outermost rows
        // and columns keep their values.
        std::vector<int32_t> blurred = mask;
        for (int32_t y = 1; y + 1 < o.h; ++y)
            for (int32_t x = 1; x + 1 < o.w; ++x) {
                const size_t i = static_cast<size_t>(y) * o.w + x;
                blurred[i] = (mask[i] + mask[i - 1] + mask[i + 1] + mask[i - o.w] + mask[i + o.w]) / 5;
            }
        mask.swap(blurred);
    }
    for (size_t i = 0; i < o.count(); ++i) {
        const uint32_t v = o.at(i);
        const int32_t a = static_cast<int32_t>(ch_a(v));
        const int32_t sm = mask[i];
        // An opaque pixel hides the shadow, and a mask of 255 means no shadow falls here.
        if (a == 0 || sm == 255) continue;
        const int32_t divisor = 65025 - sm * a;
        auto ch = [&](int32_t c, int) { return divisor == 0 ? 0 : c * (255 - a) * 255 / divisor; };
        // Lays the pixel over a black shadow: the remaining transparency is the product of both,
        // and the colour is weakened by the shadow's share. A fully transparent pixel over mask
        // 128 becomes black with alpha 128.
        o.set(i, (per_channel(v, ch) & 0xFFFFFF) | static_cast<uint32_t>(sm * a / 255) << 24);
    }
    set_current(out, true);
}

void Runner::with_colour(int e, const Args& args) {
    const bool mul = e == Multiply;
    // For multiply 128 is neutral and higher values brighten: 100 with k = 192 gives 150.
    // Difference gives the distance between the two values.
    auto op = [mul](int32_t c, int32_t k) { return mul ? std::min(c * k / 128, 255) : std::abs(c - k); };
    if (const ValueCell* image = args.at(0)) {
        const Img p = writable();
        // Read after writable(), which may have made a new image. Only the area that both images
        // cover is changed.
        const Img m = img_of(image);
        const int32_t w = std::min(p.w, m.w), h = std::min(p.h, m.h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t k = m.get(x, y);
                p.put(x, y, per_channel(p.get(x, y), [&](int32_t c, int i) {
                          return op(c, static_cast<int32_t>((k >> (i * 8)) & 0xFF));
                      }));
            }
        return;
    }
    uint32_t k;
    if (args.at(1)) k = colour_arg(args.at(1), 0);
    else if (args.at(2)) {
        // An integer stands for a grey: 64 becomes 0x404040. A colour takes precedence over it,
        // and an image over both.
        const uint32_t g = static_cast<uint32_t>(clamp255(cell_int(args.at(2))));
        k = g | g << 8 | g << 16;
    } else k = body_or(m_body.default_colour);
    each_pixel([&](uint32_t v) {
        return per_channel(v, [&](int32_t c, int i) { return op(c, static_cast<int32_t>((k >> (i * 8)) & 0xFF)); });
    });
}

void Runner::gradient_blend(int e, const Args& args) {
    int32_t dx = 0, dy = 0;
    const bool directed = pair_arg(args.at(0), dx, dy);
    const uint32_t body = body_or(m_body.default_colour);
    const uint32_t c1 = colour_arg(args.at(1), body);
    const uint32_t c2 = colour_arg(args.at(2), args.at(1) ? body : body ^ 0xFFFFFF);
    const Img p = writable();
    // The gradient goes into a buffer of its own because the image's pixels are still needed for
    // the blend.
    std::vector<uint32_t> g(p.count());
    fill_gradient(g.data(), p.w, p.h, directed, dx, dy, c1, c2);
    for (size_t i = 0; i < p.count(); ++i) {
        const uint32_t k = g[i];
        p.set(i, per_channel(p.at(i), [&](int32_t c, int n) {
                  const int32_t gc = static_cast<int32_t>((k >> (n * 8)) & 0xFF);
                  // Both forms leave a channel unchanged where the gradient is 128. Gradcol
                  // multiplies, so 0 gives black; the other adds an amount from -255 at 0 to 253
                  // at 255.
                  return e == Gradcol ? std::min(c * gc / 128, 255) : clamp255(c + gc * 255 / 128 - 255);
              }));
    }
}

void Runner::cross(uint32_t colour) {
    const Img p = current();
    const int32_t m = std::max(p.w, p.h);
    // The line gets thicker in steps with the longer side, from 1 pixel below 11 to 6 above 500; a
    // side of 100 gives 3.
    const int32_t t = m < 11 ? 1 : m < 31 ? 2 : m < 101 ? 3 : m < 241 ? 4 : m <= 500 ? 5 : 6;
    auto brush = [&](int32_t x, int32_t y) {
        for (int32_t j = 0; j < t; ++j)
            for (int32_t i = 0; i < t; ++i) {
                const int32_t px = x + i - t / 2, py = y + j - t / 2;
                if (p.inside(px, py)) p.put(px, py, colour);
            }
    };
    // From just outside one corner to just outside the opposite one.
    auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        // An integer line walk: err tracks the distance from the ideal line and decides whether x,
        // y or both move next. It arrives exactly at the end point, which is what ends the loop.
        const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int32_t err = dx + dy;
        for (;;) {
            brush(x0, y0);
            if (x0 == x1 && y0 == y1) break;
            const int32_t e2 = 2 * err;
            if (e2 >= dy) err += dy, x0 += sx;
            if (e2 <= dx) err += dx, y0 += sy;
        }
    };
    line(-1, -1, p.w, p.h);
    line(-1, p.h, p.w, -1);
}

void Runner::oval(uint32_t colour) {
    const Img p = current();
    if (p.count() == 0) return;
    const double rx = p.w / 2.0, ry = p.h / 2.0;
    for (int32_t y = 0; y < p.h; ++y) {
        // Measured at the pixel's centre and scaled so that -1 and 1 are the top and bottom of the
        // ellipse. The first and last rows are painted whole.
        const double dy = (y + 0.5 - ry) / ry;
        const bool whole = y == 0 || y == p.h - 1 || std::abs(dy) >= 1;
        const double half = whole ? 0 : rx * std::sqrt(1 - dy * dy);
        // Paints what lies outside the ellipse and leaves the inside alone. At 100x100, row 10 has
        // dy = -0.79 and half = 30.65, so columns 19 to 80 are kept.
        for (int32_t x = 0; x < p.w; ++x)
            if (whole || std::abs(x + 0.5 - rx) > half) p.put(x, y, colour);
    }
}

void Runner::arrow(uint32_t colour, double scale) {
    const Img p = current();
    const int32_t w = p.w, h = p.h;
    // Infinity and NaN are turned away before the scaled size is converted to an integer.
    if (!std::isfinite(scale)) return;
    auto part = [scale](int32_t side, int32_t percent) {
        // Takes the margin off both ends, scales, and limits the result to the side. At 100x100
        // and scale 1 the arrow is 80 wide and 40 high, and top becomes 60 * 23 / 2 / 30 = 23.
        return static_cast<int32_t>(std::clamp<double>(std::trunc((side - 2 * (side * percent / 100)) * scale), 0, side));
    };
    const int32_t aw = part(w, 10), ah = part(h, 30);
    if (aw <= 0 || ah <= 0) return;
    const int32_t top = (h - ah) * 23 / 2 / 30;
    for (int32_t i = 0; i < ah; ++i) {
        // Narrowest at the tip (the top row), aw wide at the base.
        const int32_t from_base = ah - 1 - i;
        // With aw = 80 and ah = 40 the base row has span 80 and the tip row 80 - 2 * (80 * 39 /
        // 80) = 2.
        const int32_t span = aw - 2 * (aw * from_base / (2 * ah));
        const int32_t x0 = (w - span) / 2, y = top + i;
        for (int32_t x = x0; x < x0 + span; ++x)
            if (p.inside(x, y)) p.put(x, y, colour);
    }
}

void Runner::grid(const Args& args) {
    const Img p = current();
    int32_t sx = 8, sy = 8, ox = 8, oy = 8, wx = 1, wy = 1;
    pair_arg(args.at(0), sx, sy);
    sx = std::max(1, std::abs(sx));
    sy = std::max(1, std::abs(sy));
    pair_arg(args.at(1), ox, oy);
    // An offset outside one spacing is dropped to 0, and so is the default of 8 with the default
    // spacing of 8.
    if (ox < 0 || ox >= sx) ox = 0;
    if (oy < 0 || oy >= sy) oy = 0;
    const uint32_t colour = colour_arg(args.at(2), m_body.default_colour);
    if (args.at(3)) wx = wy = cell_int(args.at(3));
    else pair_arg(args.at(4), wx, wy);
    // A line cannot be wider than its spacing; at equal width the lines meet and cover the image.
    wx = std::clamp(wx, 1, sx);
    wy = std::clamp(wy, 1, sy);
    // Centres thicker lines on their offset: width 3 at offset 0 starts at -1 and covers -1, 0 and
    // 1.
    const int32_t startx = ox - (wx - 1) / 2, starty = oy - (wy - 1) / 2;
    auto on = [](int32_t v, int32_t start, int32_t spacing, int32_t width) {
        // Adding the spacing before the second remainder handles pixels before the first line.
        // With start 3 and spacing 8, v = 1 gives -2, then 6, which is not on a line of width 1.
        return (((v - start) % spacing) + spacing) % spacing < width;
    };
    for (int32_t y = 0; y < p.h; ++y) {
        const bool row = on(y, starty, sy, wy);
        for (int32_t x = 0; x < p.w; ++x)
            if (row || on(x, startx, sx, wx)) p.put(x, y, colour);
    }
}

void Runner::chisel() {
    const Img p = writable();
    uint32_t light, dark;
    edge_colours(body_or(m_body.default_colour), light, dark);
    for (int32_t y = 0; y < p.h; ++y)
        for (int32_t x = 0; x < p.w; ++x) {
            // Every pixel has to be written, as the image may be new and still unfilled. The split
            // runs along the longer side: dark above light in wide images, dark left of light in
            // tall ones.
            const bool first = p.w >= p.h ? y < p.h / 2 : x < p.w / 2;
            p.put(x, y, first ? dark : light);
        }
    const int32_t m = std::min(p.w, p.h);
    // Runs after the fill and overwrites a triangle in the lower right corner with light. In an
    // image 6 wide and 4 high, the bottom row is light from column 2 and the top row only at
    // column 5.
    for (int32_t k = 0; k < m; ++k)
        for (int32_t x = p.w - m + k; x < p.w; ++x) p.put(x, p.h - 1 - k, light);
}

// The rounded ends are quarter circles about centres r in from the corners;
// a pixel is outside when its centre is farther than r from its corner's
// centre, on the outline when it is within [width] of the outside.
void Runner::round(const Args& args) {
    int32_t dx = 0, dy = 1;
    pair_arg(args.at(0), dx, dy);
    // The pair must name exactly one axis; 0x0 and pairs with both parts set leave the image
    // alone.
    if ((dx == 0) == (dy == 0)) return;
    const uint32_t colour = colour_arg(args.at(1), m_body.default_colour);
    const int32_t width = std::max(1, int_arg(args.at(3), 1));
    const Img p = writable();
    const int32_t cross = dx != 0 ? p.h : p.w;
    int32_t r = int_arg(args.at(2), 0);
    // A missing or too large radius becomes half the side across the named axis. The next step
    // also limits it to half the shorter side, so the corner arcs cannot overlap.
    if (r <= 0 || r > cross / 2) r = cross / 2;
    r = std::min(r, std::min(p.w, p.h) / 2);
    const uint32_t fill = body_or(Transparent);
    const double hw = p.w / 2.0, hh = p.h / 2.0;
    for (int32_t y = 0; y < p.h; ++y)
        for (int32_t x = 0; x < p.w; ++x) {
            const double qx = std::abs(x + 0.5 - hw) - (hw - r), qy = std::abs(y + 0.5 - hh) - (hh - r);
            // A signed distance to the rounded outline, negative inside. At 100x100 with r = 20,
            // pixel 0x0 gives 27.6 - 20 = 7.6 and is outside, while pixel 0x50 gives 19.5 - 20 =
            // -0.5 and lies on a line of width 1.
            const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
            p.put(x, y, outside > 0 ? Transparent : (outside > -width ? colour : fill));
        }
    // The colour is now part of the image. Later effects get their fallback from body_or(), and
    // the caller sees a face without a body colour.
    m_body.body = -1;
}

void Runner::merge() {
    const ValueCell out = new_image(m_fw, m_fh);
    ValueSave keep_out(&out);
    const Img o = img_of(&out);
    for (size_t i = 0; i < o.count(); ++i) o.set(i, Transparent);
    // The backdrop is the saved image when there is one, otherwise the part of the window's image
    // at the face's position. What neither covers stays transparent.
    if (m_body.saved && m_body.saved->type == TypeImage) {
        const Img s = img_of(m_body.saved);
        for (int32_t y = 0; y < std::min(o.h, s.h); ++y)
            for (int32_t x = 0; x < std::min(o.w, s.w); ++x) o.put(x, y, s.get(x, y));
    } else {
        const Img b = img_of(record_cell(m_rec, RecImage));
        const int32_t bx = to_device_x(m_rec, m_body.x), by = to_device_y(m_rec, m_body.y);
        for (int32_t y = 0; y < o.h; ++y)
            for (int32_t x = 0; x < o.w; ++x)
                if (b.inside(bx + x, by + y)) o.put(x, y, b.get(bx + x, by + y));
    }
    if (has_image()) {
        const Img s = current();
        for (int32_t y = 0; y < std::min(o.h, s.h); ++y)
            for (int32_t x = 0; x < std::min(o.w, s.w); ++x) {
                const uint32_t v = s.get(x, y), d = o.get(x, y);
                const uint32_t a = ch_a(v);
                if (a == 0) o.put(x, y, v);
                else if (a != 255)
                    o.put(x, y, per_channel(d, [&](int32_t c, int k) {
                              // Mixes by alpha, the image counting 255 - a and the backdrop a.
                              // With a = 51, 200 over 100 gives (200 * 204 + 100 * 51) / 255 =
                              // 180. The backdrop's alpha is kept, and where a is 255 the backdrop
                              // is left untouched.
                              return static_cast<int32_t>((((v >> (k * 8)) & 0xFF) * (255 - a) + static_cast<uint32_t>(c) * a) / 255);
                          }));
            }
    }
    set_current(out, true);
}

void Runner::draw(const ValueCell* block) {
    // The code, target and font are copied and held here because run_draw evaluates expressions
    // and may collect. Those expressions may also alter the effect block this argument came from.
    const ValueCell code = *block;
    ValueSave keep_code(&code);
    const ValueCell target = cur();
    ValueSave keep_target(&target);
    ValueCell font = *m_body.font;
    ValueSave keep_font(&font);
    // Painting goes into the current image itself, which apply has made a private copy. Errors are
    // not caught here and leave run_effects before the image is stored back.
    ValueCell copy = target;
    run_draw(m_rec, &copy, &font, m_body.body, &code);
}

void Runner::call_func(const ValueCell* fn) {
    const ValueCell function = *fn;
    ValueSave keep_fn(&function);
    Context* frame = context_from_handle(function.d2);
    // A function whose frame does not hold exactly one value is passed over, since a single
    // argument is all that is supplied.
    if (!frame || context_values(frame)->tail != 1) return;
    // The function gets the working copy itself, so what it writes into the argument shows in the
    // result even if it returns something other than an image.
    const ValueCell arg = cur();
    ValueSave keep_arg(&arg);
    const ValueCell* args[] = {&arg};
    // Set before the call so that restore() can bring the state back after an error. The error
    // ends here, the current image stays, and the next effect runs.
    const CatchPoint point;
    try {
        const ValueCell result = *call_function_args(&function, args, 1);
        // Whatever the function gives back is not ours to write into.
        if (result.type == TypeImage) set_current(result, false);
    } catch (const RaisedError&) {
        point.restore();
    }
}

}  // namespace

void run_effects(WindowRecord* rec, const ValueCell* effect, EffectBody& body) {
    // Other kinds of value are no effect at all, and the body is left as it was.
    if (effect->type != TypeBlock && !is_word_kind(effect->type)) return;
    // The walk uses a held copy, so code run by draw or func cannot pull the effect value away by
    // changing the caller's cell.
    const ValueCell held = *effect;
    ValueSave keep(&held);
    Runner(rec, body).run(&held);
}
