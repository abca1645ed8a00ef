/*
 * Runs a block of drawing commands against the pixels of an image. The block is first reduced:
 * command words stay as they are and everything else is evaluated, so that each command is
 * followed by plain values. A second walk then cuts the reduced block at its command words and
 * carries out one command at a time. Pens, fill colour and line pattern are state that lasts from
 * one command to the next, so their order matters. Lines go through one tracer that clips far-away
 * segments yet keeps the dash pattern in step.
 */
#include "duro/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "duro/face.h"
#include "eval/eval.h"
#include "types/image.h"
#include "values/last_error.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

enum Command : uint8_t { Line, Polygon, Circle, Box, Text, Image, Pen, FillPen, Font, LinePattern, Flood, CommandCount };
// In the order of the enum: command_of returns an index into this list and the switch in
// Drawer::command reads it as a Command.
constexpr const char* CommandWords[CommandCount] = {"line", "polygon", "circle", "box",          "text", "image",
                                                    "pen",  "fill-pen", "font",  "line-pattern", "flood"};

struct Words {
    uint32_t commands[CommandCount];
    uint32_t invert, fill;
};

// The words are interned on the first call and kept in canonical form, so that later a word is
// recognised by comparing numbers.
const Words& words() {
    static Words w;
    static bool made = false;
    if (!made) {
        for (int i = 0; i < CommandCount; ++i) w.commands[i] = canonical(intern(CommandWords[i]));
        w.invert = canonical(intern("invert"));
        w.fill = canonical(intern("fill"));
        made = true;
    }
    return w;
}

// Gives the command's index, or -1 for a value that is not a word or is some other word. Both
// walks over a block rely on -1 to tell arguments from commands.
int command_of(const ValueCell* v) {
    if (v->type != TypeWord) return -1;
    const uint32_t s = canonical(v->d1);
    for (int i = 0; i < CommandCount; ++i)
        if (words().commands[i] == s) return i;
    return -1;
}

// Kept as they are in the reduced block: the commands and the two words
// that have a meaning of their own.
bool literal_word(const ValueCell* v) {
    if (command_of(v) >= 0) return true;
    if (v->type != TypeWord) return false;
    const uint32_t s = canonical(v->d1);
    return s == words().invert || s == words().fill;
}

bool is_fill_word(const ValueCell* v) { return v->type == TypeWord && canonical(v->d1) == words().fill; }

// Circles larger than this are refused rather than traced for ever.
constexpr int64_t MaxRadius = 1 << 24;
// Longer segments are cut to the image before they are walked.
constexpr int64_t LongSegment = 1 << 16;

// Line-pattern runs: up to 8 given, one more when an odd count is evened.
struct Pattern {
    int32_t runs[9] = {1};
    int count = 1;
    int index = 0;
    int32_t within = 0;
    void restart() { index = 0, within = 0; }
};

class Drawer {
public:
    Drawer(ValueCell* target, const ValueCell* font, int64_t body) : m_font(*font) {
        uint32_t w, h;
        image_size(target, w, h);
        // The pixel address is taken once, so the image's storage must not move while the drawer
        // is in use.
        m_data = image_pixels(target);
        m_w = static_cast<int32_t>(w);
        m_h = static_cast<int32_t>(h);
        // The default pen is the body colour with its 24 colour bits inverted, or white when there
        // is no body colour.
        m_pen = body >= 0 ? (body ^ 0xFFFFFF) : 0xFFFFFF;
    }

    void run(Series* b, uint32_t tail);

private:
    uint8_t* m_data;
    int32_t m_w, m_h;
    // Colours are 64 bits wide so that -1 can mean none without colliding with any 32-bit pixel.
    int64_t m_pen, m_gap = -1, m_fill = -1;
    bool m_pen_fill = false, m_gap_fill = false;
    ValueCell m_font;  // the reduced block keeps what it refers to
    Pattern m_pattern;

    bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < m_w && y < m_h; }
    uint32_t get(int32_t x, int32_t y) const {
        uint32_t v;
        std::memcpy(&v, m_data + (static_cast<size_t>(y) * m_w + x) * 4, 4);
        return v;
    }
    void put(int32_t x, int32_t y, uint32_t v) { std::memcpy(m_data + (static_cast<size_t>(y) * m_w + x) * 4, &v, 4); }
    void put_clipped(int32_t x, int32_t y, int64_t c) {
        if (c >= 0 && inside(x, y)) put(x, y, static_cast<uint32_t>(c));
    }

    int64_t next_colour() {
        // The pattern moves on by one pixel for each call, whether or not the pixel is then drawn.
        // A pen set to "fill" is looked up here rather than when it was set, so a later fill-pen
        // command changes it too.
        const bool even = m_pattern.index % 2 == 0;
        const int64_t c = even ? (m_pen_fill ? m_fill : m_pen) : (m_gap_fill ? m_fill : m_gap);
        if (++m_pattern.within >= m_pattern.runs[m_pattern.index]) {
            m_pattern.within = 0;
            m_pattern.index = (m_pattern.index + 1) % m_pattern.count;
        }
        return c;
    }

    // Visits the pixels of the segment from (x1, y1) to (x2, y2), the ends
    // included unless [skip_first] / [skip_last].
    template <typename Plot>
    static void trace(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool skip_first, bool skip_last, Plot&& plot) {
        // Taken in 64 bits because the difference of two 32-bit coordinates can overflow 32.
        const int64_t dx = std::llabs(int64_t{x2} - x1), dy = std::llabs(int64_t{y2} - y1);
        const int32_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
        const bool x_major = dx >= dy;
        const int64_t major = x_major ? dx : dy, minor = x_major ? dy : dx;
        // Steps one pixel along the longer axis and lets [err] decide when to step along the
        // other. From (0, 0) to (4, 2) it starts at 0 and visits (0, 0), (1, 0), (2, 1), (3, 1),
        // (4, 2).
        int64_t err = 2 * minor - major;
        // 64 bits again: after the last pixel the loop still takes one step, which may leave the
        // 32-bit range.
        int64_t x = x1, y = y1;
        for (int64_t i = 0; i <= major; ++i) {
            if (!(i == 0 && skip_first) && !(i == major && skip_last))
                plot(static_cast<int32_t>(x), static_cast<int32_t>(y));
            if (x_major) x += sx;
            else y += sy;
            if (err >= 1) {
                if (x_major) y += sy;
                else x += sx;
                err += 2 * (minor - major);
            } else {
                err += 2 * minor;
            }
        }
    }

    // Moves the pattern on by [n] pixels without drawing them.
    void skip_pattern(int64_t n) {
        int64_t period = 0;
        for (int i = 0; i < m_pattern.count; ++i) period += m_pattern.runs[i];
        // Whole periods bring the pattern back to where it was, so only the remainder is walked.
        // With runs 3 and 2, skipping 12 pixels is the same as skipping 2.
        n %= period;
        while (n > 0) {
            const int64_t left = m_pattern.runs[m_pattern.index] - m_pattern.within;
            if (n < left) {
                m_pattern.within += static_cast<int32_t>(n);
                break;
            }
            n -= left;
            m_pattern.within = 0;
            m_pattern.index = (m_pattern.index + 1) % m_pattern.count;
        }
    }

    // As trace, but a segment longer than any image is first cut to the
    // part near the image, so far-away coordinates cost nothing;
    // [skipped] hears how many pixels were left out before and after.
    template <typename Plot, typename Skip>
    void clipped_trace(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool skip_first, bool skip_last, Plot&& plot,
                       Skip&& skipped) const {
        const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
        const int64_t major = std::max(std::llabs(dx), std::llabs(dy));
        // Short segments are traced whole even when they lie outside the image, so [plot] has to
        // do its own bounds check.
        if (major <= LongSegment) {
            trace(x1, y1, x2, y2, skip_first, skip_last, plot);
            return;
        }
        // Liang-Barsky against the image grown by a pixel on each side.
        double t0 = 0, t1 = 1;
        // [p] is the change towards one edge and [q] the distance to it. A negative [p] enters
        // there and raises t0, a positive one leaves and lowers t1; at 0 the segment is parallel
        // and counts only if it is already inside.
        auto edge = [&](double p, double q) {
            if (p == 0) return q >= 0;
            const double r = q / p;
            if (p < 0) t0 = std::max(t0, r);
            else t1 = std::min(t1, r);
            return t0 <= t1;
        };
        const bool seen = edge(-static_cast<double>(dx), x1 + 1.0) && edge(static_cast<double>(dx), m_w - x1 + 0.0) &&
                          edge(-static_cast<double>(dy), y1 + 1.0) && edge(static_cast<double>(dy), m_h - y1 + 0.0);
        // A segment that misses the image still uses up the pattern, by as many pixels as trace
        // would have visited.
        const int64_t drawn = major + 1 - (skip_first ? 1 : 0) - (skip_last ? 1 : 0);
        if (!seen) {
            skipped(drawn);
            return;
        }
        // Rounded outwards, so that a pixel on the edge of the visible part is not lost to the
        // fraction.
        const int64_t i0 = static_cast<int64_t>(std::floor(t0 * static_cast<double>(major)));
        const int64_t i1 = std::min(major, static_cast<int64_t>(std::ceil(t1 * static_cast<double>(major))));
        // The longer axis moves by exactly one per index, so tracing between the two points visits
        // i1 - i0 + 1 pixels and the pattern's count stays right.
        auto at = [&](int64_t i, int32_t& x, int32_t& y) {
            x = static_cast<int32_t>(x1 + std::llround(static_cast<double>(dx) * static_cast<double>(i) / static_cast<double>(major)));
            y = static_cast<int32_t>(y1 + std::llround(static_cast<double>(dy) * static_cast<double>(i) / static_cast<double>(major)));
        };
        int32_t ax, ay, bx, by;
        at(i0, ax, ay);
        at(i1, bx, by);
        // An end is left out only if it is the segment's real end; a cut end is an ordinary pixel
        // and has to be drawn. The two skipped counts drop a left-out end that lies in the part
        // cut away.
        const bool first = i0 == 0 && skip_first, last = i1 == major && skip_last;
        skipped(i0 - (i0 > 0 && skip_first ? 1 : 0));
        trace(ax, ay, bx, by, first, last, plot);
        skipped(major - i1 - (i1 < major && skip_last ? 1 : 0));
    }

    void segment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool skip_first, bool skip_last) {
        clipped_trace(
            x1, y1, x2, y2, skip_first, skip_last,
            [&](int32_t x, int32_t y) {
                // The colour is fetched before the bounds check, so that dashes keep their place
                // when a line runs off the image and back.
                const int64_t c = next_colour();
                put_clipped(x, y, c);
            },
            [&](int64_t n) { skip_pattern(n); });
    }

    void polyline(const std::vector<std::pair<int32_t, int32_t>>& pts, bool closed) {
        // The pattern starts afresh for each figure but runs on round its corners. Each segment
        // after the first leaves out its starting point, and the closing one both ends, so a
        // shared corner uses up one step of the pattern and not two.
        m_pattern.restart();
        if (pts.size() == 1) {
            put_clipped(pts[0].first, pts[0].second, next_colour());
            return;
        }
        for (size_t i = 0; i + 1 < pts.size(); ++i)
            segment(pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second, i > 0, false);
        if (closed && pts.size() > 1)
            segment(pts.back().first, pts.back().second, pts[0].first, pts[0].second, true, true);
    }

    void fill_polygon(const std::vector<std::pair<int32_t, int32_t>>& pts);
    void box(const std::vector<std::pair<int32_t, int32_t>>& pts);
    void circle(int32_t cx, int32_t cy, int64_t r);
    void paste(int32_t x, int32_t y, const ValueCell* image, int64_t key);
    void flood(int32_t x, int32_t y, int64_t border);
    void command(int c, Series* b, uint32_t from, uint32_t to);
};

// Nonzero winding over pixel centres; the outline's own pixels keep what
// the image had, as the filled polygon is laid with its outline keyed out.
void Drawer::fill_polygon(const std::vector<std::pair<int32_t, int32_t>>& pts) {
    // Needs at least one point and a fill colour; its caller asks for three points. The bounds are
    // clipped to the image first, so the mask is never larger than the image.
    int64_t x0 = pts[0].first, x1 = x0, y0 = pts[0].second, y1 = y0;
    for (const auto& p : pts) {
        x0 = std::min<int64_t>(x0, p.first), x1 = std::max<int64_t>(x1, p.first);
        y0 = std::min<int64_t>(y0, p.second), y1 = std::max<int64_t>(y1, p.second);
    }
    x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, m_w - 1), y1 = std::min<int64_t>(y1, m_h - 1);
    if (x0 > x1 || y0 > y1) return;
    const int32_t bw = static_cast<int32_t>(x1 - x0 + 1), bh = static_cast<int32_t>(y1 - y0 + 1);
    std::vector<uint8_t> mask(static_cast<size_t>(bw) * bh, 0);
    struct Crossing {
        double x;
        int dir;
    };
    std::vector<Crossing> xs;
    for (int32_t row = 0; row < bh; ++row) {
        const double y = static_cast<double>(y0 + row);
        xs.clear();
        for (size_t i = 0; i < pts.size(); ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % pts.size()];
            if (a.second == b.second) continue;
            const bool down = a.second < b.second;
            const auto& top = down ? a : b;
            const auto& bottom = down ? b : a;
            // The upper end belongs to the edge and the lower one does not, so a corner where one
            // edge ends and the next goes on down is counted once. Level edges were passed over
            // above and cannot divide by zero.
            if (y < top.second || y >= bottom.second) continue;
            const double x = top.first + (y - top.second) * (static_cast<double>(bottom.first) - top.first) /
                                             (static_cast<double>(bottom.second) - top.second);
            xs.push_back({x, down ? 1 : -1});
        }
        std::sort(xs.begin(), xs.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
        int winding = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            const int before = winding;
            winding += xs[i].dir;
            // The span between the last crossing and this one is inside when the winding before it
            // was not 0. Two loops in the same direction therefore fill their overlap, where the
            // count is 2.
            if (before != 0 && i > 0) {
                // Only whole x positions within the span are marked: crossings at 2.3 and 5.7 mark
                // 3 to 5.
                const int64_t from = std::max<int64_t>(x0, static_cast<int64_t>(std::ceil(xs[i - 1].x)));
                const int64_t to = std::min<int64_t>(x1, static_cast<int64_t>(std::floor(xs[i].x)));
                for (int64_t x = from; x <= to; ++x) mask[static_cast<size_t>(row) * bw + static_cast<size_t>(x - x0)] = 1;
            }
        }
    }
    auto unmark = [&](int32_t x, int32_t y) {
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
            mask[static_cast<size_t>(y - y0) * bw + static_cast<size_t>(x - x0)] = 0;
    };
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        // Both ends of each side are visited, and no pattern is involved: the whole outline is
        // cleared from the mask, dashes or not.
        clipped_trace(a.first, a.second, b.first, b.second, false, false, unmark, [](int64_t) {});
    }
    const uint32_t fill = static_cast<uint32_t>(m_fill);
    for (int32_t row = 0; row < bh; ++row)
        for (int32_t col = 0; col < bw; ++col)
            if (mask[static_cast<size_t>(row) * bw + col]) put(static_cast<int32_t>(x0 + col), static_cast<int32_t>(y0 + row), fill);
}

void Drawer::box(const std::vector<std::pair<int32_t, int32_t>>& pts) {
    if (pts.size() < 2) return;
    // Any two opposite corners will do. Corners (10, 10) and (2, 4) become x 2 to 10 and y 4 to
    // 10.
    const int32_t xa = std::min(pts[0].first, pts[1].first), xb = std::max(pts[0].first, pts[1].first);
    const int32_t ya = std::min(pts[0].second, pts[1].second), yb = std::max(pts[0].second, pts[1].second);
    if (m_fill >= 0) {
        // The fill stays one pixel inside the outline, so with a pen of none the border keeps what
        // the image had. A box less than three pixels wide or high gives an empty range.
        const int64_t fx0 = std::max<int64_t>(int64_t{xa} + 1, 0), fx1 = std::min<int64_t>(int64_t{xb} - 1, m_w - 1);
        const int64_t fy0 = std::max<int64_t>(int64_t{ya} + 1, 0), fy1 = std::min<int64_t>(int64_t{yb} - 1, m_h - 1);
        for (int64_t y = fy0; y <= fy1; ++y)
            for (int64_t x = fx0; x <= fx1; ++x)
                put(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<uint32_t>(m_fill));
    }
    // Goes round from the top left, and the flags let each corner be visited by one side only, so
    // the pattern runs on evenly.
    m_pattern.restart();
    segment(xa, ya, xb, ya, false, false);
    segment(xb, ya, xb, yb, true, false);
    segment(xb, yb, xa, yb, true, false);
    segment(xa, yb, xa, ya, true, true);
}

// A midpoint circle: the outline in the outline colour, the rows between
// its sides in the fill pen, each only when it is not none.
void Drawer::circle(int32_t cx, int32_t cy, int64_t r) {
    if (r < 0 || r > MaxRadius) return;
    const int64_t outline = m_pen_fill ? m_fill : m_pen;
    // For each image row the circle crosses: the smallest |dx| of an outline
    // pixel in that row; the inside is what lies nearer the centre.
    const int64_t row0 = std::max<int64_t>(0, int64_t{cy} - r), row1 = std::min<int64_t>(m_h - 1, int64_t{cy} + r);
    // r + 1 is more than any outline pixel can have, so it marks a row in which none was noted.
    std::vector<int64_t> inner(row1 >= row0 ? static_cast<size_t>(row1 - row0 + 1) : 0, r + 1);
    // The outline is held back in this list and laid after the fill.
    std::vector<std::pair<int64_t, int64_t>> points;
    int64_t x = 0, y = r, d = 1 - r;
    auto note = [&](int64_t px, int64_t py) {
        const int64_t row = int64_t{cy} + py;
        if (row < row0 || row > row1) return;
        // Noted before the column check: the fill needs to know where the side is even when that
        // side lies left or right of the image.
        int64_t& in = inner[static_cast<size_t>(row - row0)];
        in = std::min<int64_t>(in, std::llabs(px));
        const int64_t col = int64_t{cx} + px;
        if (col >= 0 && col < m_w) points.push_back({px, py});
    };
    // Computes one eighth of the circle and mirrors it into the other seven. The sign of [d] tells
    // whether to step straight on or also inwards. For r = 2 it visits (0, 2) and (1, 2) and then
    // stops, as x has passed y.
    while (x <= y) {
        note(x, y), note(-x, y), note(x, -y), note(-x, -y);
        note(y, x), note(-y, x), note(y, -x), note(-y, -x);
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            --y;
        }
        ++x;
    }
    if (m_fill >= 0)
        for (int64_t row = row0; row <= row1; ++row) {
            const int64_t in = inner[static_cast<size_t>(row - row0)];
            if (in > r) continue;  // no outline pixel in this row within the image rows
            // Starts and ends one pixel inside the nearest outline pixels. With r = 2 the middle
            // row has in = 2 and fills cx - 1 to cx + 1; the top row has in = 0 and fills nothing.
            const int64_t from = std::max<int64_t>(0, int64_t{cx} - in + 1), to = std::min<int64_t>(m_w - 1, int64_t{cx} + in - 1);
            for (int64_t px = from; px <= to; ++px)
                put(static_cast<int32_t>(px), static_cast<int32_t>(row), static_cast<uint32_t>(m_fill));
        }
    if (outline >= 0)
        for (const auto& p : points) {
            const int64_t px = int64_t{cx} + p.first, py = int64_t{cy} + p.second;
            if (px >= 0 && px < m_w && py >= 0 && py < m_h)
                put(static_cast<int32_t>(px), static_cast<int32_t>(py), static_cast<uint32_t>(outline));
        }
}

void Drawer::paste(int32_t x, int32_t y, const ValueCell* image, int64_t key) {
    uint32_t w, h;
    image_size(image, w, h);
    const uint8_t* src = image_pixels(image);
    // Starts at the first source row and column that fall on the target: at x = -3 the first three
    // columns are passed over. Negating in 64 bits keeps the lowest 32-bit value from overflowing.
    for (int64_t row = std::max<int64_t>(0, -int64_t{y}); row < h && int64_t{y} + row < m_h; ++row)
        for (int64_t col = std::max<int64_t>(0, -int64_t{x}); col < w && int64_t{x} + col < m_w; ++col) {
            uint32_t v;
            std::memcpy(&v, src + (static_cast<size_t>(row) * w + static_cast<size_t>(col)) * 4, 4);
            // The whole word is compared, top byte included, so a pixel matches the key only if
            // its transparency is the same as well. Other pixels replace the target's without
            // blending.
            if (key >= 0 && v == static_cast<uint32_t>(key)) continue;
            put(static_cast<int32_t>(x + col), static_cast<int32_t>(y + row), v);
        }
}

// A span fill: the run holding the seed is filled, the runs of the rows
// above and below that touch it are queued, and so on.
void Drawer::flood(int32_t sx, int32_t sy, int64_t border) {
    // With a border colour the fill spreads over everything up to that border; without one it
    // spreads over pixels of the seed's own colour. The top byte plays no part in either
    // comparison.
    if (m_fill < 0 || !inside(sx, sy)) return;
    const uint32_t fill = static_cast<uint32_t>(m_fill);
    const uint32_t seed = get(sx, sy) & 0xFFFFFF;
    // Without a border the area already has the fill's colour, so there is nothing to do.
    if (border < 0 && seed == (fill & 0xFFFFFF)) return;
    // Needed with a border, where a filled pixel still differs from the border and would otherwise
    // be taken again and again. As each pixel is filled once, the loop comes to an end.
    std::vector<uint8_t> done(static_cast<size_t>(m_w) * m_h, 0);
    auto member = [&](int32_t x, int32_t y) {
        if (done[static_cast<size_t>(y) * m_w + x]) return false;
        const uint32_t c = get(x, y) & 0xFFFFFF;
        return border >= 0 ? c != (static_cast<uint32_t>(border) & 0xFFFFFF) : c == seed;
    };
    if (!member(sx, sy)) return;
    std::vector<std::pair<int32_t, int32_t>> stack{{sx, sy}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        // The same run can be queued from several neighbours, so a seed may have been filled by
        // the time it is taken out.
        if (!member(x, y)) continue;
        int32_t left = x, right = x;
        while (left > 0 && member(left - 1, y)) --left;
        while (right + 1 < m_w && member(right + 1, y)) ++right;
        for (int32_t i = left; i <= right; ++i) {
            put(i, y, fill);
            done[static_cast<size_t>(y) * m_w + i] = 1;
        }
        for (int32_t ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= m_h) continue;
            bool in_run = false;
            for (int32_t i = left; i <= right; ++i) {
                const bool m = member(i, ny);
                // One seed per run is enough, since the run is widened to its full length when it
                // is taken out. Only the pixels directly above and below are looked at, so the
                // fill does not pass through diagonal gaps.
                if (m && !in_run) stack.push_back({i, ny});
                in_run = m;
            }
        }
    }
}

// Carries out one command with the values at [from] up to but not including [to]. All pairs are
// collected, but only the first tuple, image and number, so arguments of different types may come
// in any order.
void Drawer::command(int c, Series* b, uint32_t from, uint32_t to) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    const ValueCell* tuple = nullptr;
    const ValueCell* image = nullptr;
    const ValueCell* number = nullptr;
    for (uint32_t i = from; i < to; ++i) {
        const ValueCell* v = block_at(b, i);
        if (v->type == TypePair) pairs.push_back({static_cast<int32_t>(v->d1), static_cast<int32_t>(v->d2)});
        else if (v->type == TypeTuple && !tuple) tuple = v;
        else if (v->type == TypeImage && !image) image = v;
        else if ((v->type == TypeInteger || v->type == TypeDecimal) && !number) number = v;
    }
    switch (c) {
    case Pen: {
        int n = 0;
        for (uint32_t i = from; i < to && n < 2; ++i) {
            const ValueCell* v = block_at(b, i);
            const bool fill = is_fill_word(v);
            if (!fill && v->type != TypeTuple && v->type != TypeNone) continue;
            const int64_t colour = v->type == TypeTuple ? tuple_pixel(v) : -1;
            // The first colour sets the pen and the second the gap; with one colour given the gap
            // stays as it was. Other values are passed over without taking a place.
            if (n++ == 0) m_pen = colour, m_pen_fill = fill;
            else m_gap = colour, m_gap_fill = fill;
        }
        break;
    }
    case FillPen:
        for (uint32_t i = from; i < to; ++i) {
            const ValueCell* v = block_at(b, i);
            if (v->type == TypeTuple || v->type == TypeNone) {
                m_fill = v->type == TypeTuple ? tuple_pixel(v) : -1;
                break;
            }
        }
        break;
    case Font:
        for (uint32_t i = from; i < to; ++i)
            if (block_at(b, i)->type == TypeObject) {
                m_font = *block_at(b, i);
                break;
            }
        break;
    case LinePattern: {
        Pattern p;
        // A new Pattern already holds one run, so the count is cleared before the given ones are
        // stored.
        p.count = 0;
        for (uint32_t i = from; i < to && p.count < 8; ++i)
            if (block_at(b, i)->type == TypeInteger) p.runs[p.count++] = std::max(1, cell_int(block_at(b, i)));
        // An odd list is evened by repeating its last run, or pen and gap would swap places at
        // each round: 4 2 1 becomes 4 2 1 1. The ninth slot has room for this.
        if (p.count == 0) p.runs[p.count++] = 1;
        else if (p.count % 2 == 1) p.runs[p.count] = p.runs[p.count - 1], ++p.count;
        m_pattern = p;
        break;
    }
    case Line:
        if (!pairs.empty()) polyline(pairs, false);
        break;
    case Polygon:
        if (pairs.empty()) break;
        // With a fill colour only the inside is painted and the pen is not used; fewer than three
        // points then draw nothing.
        if (m_fill >= 0) {
            if (pairs.size() >= 3) fill_polygon(pairs);
        } else {
            polyline(pairs, true);
        }
        break;
    case Box: box(pairs); break;
    case Circle:
        if (!pairs.empty() && number) {
            const double r = number->type == TypeInteger ? cell_int(number) : cell_decimal(number);
            // The range is checked while the radius is still a double, so a huge value or a NaN
            // never reaches the cast. Fractions are cut off: 5.9 draws a circle of 5.
            if (r >= 0 && r <= MaxRadius) circle(pairs[0].first, pairs[0].second, static_cast<int64_t>(r));
        }
        break;
    case Image:
        // A tuple given with the image is the colour to leave out; for flood it is the border
        // colour.
        if (!pairs.empty() && image) paste(pairs[0].first, pairs[0].second, image, tuple ? tuple_pixel(tuple) : -1);
        break;
    case Flood:
        if (!pairs.empty()) flood(pairs[0].first, pairs[0].second, tuple ? tuple_pixel(tuple) : -1);
        break;
    case Text:
        // Glyphs come with the fonts: until then text draws nothing.
        break;
    default: break;
    }
}

void Drawer::run(Series* b, uint32_t tail) {
    // Values before the first command belong to none and are passed over. From there on [i] stands
    // on a command at the top of each round, and the command gets everything up to the next one.
    uint32_t i = 0;
    while (i < tail && command_of(block_at(b, i)) < 0) ++i;
    while (i < tail) {
        const int c = command_of(block_at(b, i));
        uint32_t next = i + 1;
        while (next < tail && command_of(block_at(b, next)) < 0) ++next;
        command(c, b, i + 1, next);
        i = next;
    }
}

}  // namespace

// Returns without drawing if the block or the target has the wrong type.
void run_draw(WindowRecord*, ValueCell* target, const ValueCell* font, int64_t body, const ValueCell* block) {
    if (block->type != TypeBlock || target->type != TypeImage) return;
    Series* reduced = make_block(8);
    SeriesGuard keep(reduced);
    EvalPos pos{cell_series(block), cell_index(block)};
    while (!pos.at_end()) {
        const ValueCell* v = pos.cell();
        // Command words are copied without being evaluated, and so are the two special words;
        // evaluation would look for their values instead.
        if (literal_word(v)) {
            *append_value(reduced) = *v;
            ++pos.index;
            continue;
        }
        const ValueCell result = *eval_next(&pos, false);
        if (result.type == TypeError && !is_signal(&result)) raise_error(&result);
        ValueSave keep_result(&result);
        *append_value(reduced) = result;
    }
    // Created only after all expressions have been evaluated: the drawer keeps a bare pixel
    // address, which no script code should run across. It also means that an error raised on the
    // way leaves none of the block's commands drawn.
    Drawer drawer(target, font, body);
    drawer.run(reduced, reduced->tail);
}
